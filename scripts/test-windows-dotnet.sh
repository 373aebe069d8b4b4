#!/usr/bin/env bash
# Publishes the .NET tests self-contained for 64-bit Windows against the
# MinGW-w64 release build of the native half and runs each test program under
# Wine, so that the managed half meets Wine's real USER32 instead of the Linux
# stand-in; then the documentation's async console programs, whose output must be the
# documentation's. Headless: Wine's null graphics driver needs no display.
# Extra arguments go to every test program (e.g. -class '*LifetimeTests').
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

echo "== .NET tests: windows-release (under Wine)"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore

native="$PWD/build/windows-release/bin/"
out="$PWD/build/windows-release/dotnet"
rm -rf "$out/publish"
# Outputs of their own, so that neither this publish nor the Linux builds of
# the same projects find the other's intermediate files. Only the Windows
# libraries are taken: QelNativeDir holds no Linux ones.
# Without dynamic code: under Wine 8 the .NET runtime ends with an internal
# error when a garbage collection frees code generated at run time, such as
# the stubs through which the test framework's reflection calls run the tests
# (a compiled regular expression shows it in a few lines). Without it,
# reflection is interpreted.
publish=(-c Release -r win-x64 --self-contained -p:QelNativeDir="$native" -p:QelNativeWinDir="$native"
  -p:UseArtifactsOutput=true -p:ArtifactsPath="$out/artifacts" -p:DynamicCodeSupport=false --nologo -v quiet)
projects=(QelcoreNet.Tests QelcoreNet.Reliability.Tests)
for project in "${projects[@]}"; do
  dotnet publish "dotnet/tests/$project/$project.csproj" "${publish[@]}" -o "$out/publish/$project"
done
# The documentation's async console program, whose waits the context's window must
# wake on the real USER32 too.
dotnet publish dotnet/tests/AsyncConsole/AsyncConsole.csproj "${publish[@]}" -o "$out/publish/AsyncConsole"
# The documentation's program on a pen thread of its own.
dotnet publish dotnet/tests/PenThreadConsole/PenThreadConsole.csproj "${publish[@]}" -o "$out/publish/PenThreadConsole"

. scripts/wine-prefix.sh
wine_prefix_start

# The reliability figures go to a file, as in the Linux run; Wine hands the
# variable over as it is, and a rooted path names the same file through
# Wine's drive of the whole file system.
export QEL_RELIABILITY_FIGURES="$out/reliability-figures.txt"
rm -f "$QEL_RELIABILITY_FIGURES"
for project in "${projects[@]}"; do
  # A test that hangs ends the run instead of the stage waiting for it. Under
  # Wine, a test that fails can leave the next one hanging in the runtime.
  timeout 300 cmake/wine-run.sh "$out/publish/$project/$project.exe" -noColor -noLogo "$@"
done
echo "== the documentation's async console program (under Wine)"
timeout 300 cmake/wine-run.sh "$out/publish/AsyncConsole/AsyncConsole.exe" | diff -u dotnet/tests/AsyncConsole/expected.txt -
echo "== the documentation's pen thread program (under Wine)"
timeout 300 cmake/wine-run.sh "$out/publish/PenThreadConsole/PenThreadConsole.exe" |
  diff -u dotnet/tests/PenThreadConsole/expected.txt -
if [ -f "$QEL_RELIABILITY_FIGURES" ]; then
  echo "== reliability figures (.NET, under Wine)"
  grep -E '^\[ (storm|soak)' "$QEL_RELIABILITY_FIGURES" || true
fi
