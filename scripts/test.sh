#!/usr/bin/env bash
# Runs every test: the native suites in the debug build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in debug asan; do
  echo "== native tests: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== .NET tests"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
dotnet test tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
# Once more against the sanitizer build of the native half, with its runtime loaded first.
dotnet build tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Asan -p:QelNativeDir="$PWD/build/asan/bin/"
LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
  dotnet test tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Asan --no-build
tests/dotnet/Packaging/run.sh build/release/bin

echo "== pen monitor tests"
dotnet test tests/samples/PenMonitor.Tests/PenMonitor.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"

# The same native suites built for 64-bit Windows and run under Wine, against
# the real USER32 instead of the stand-in.
scripts/test-windows.sh
