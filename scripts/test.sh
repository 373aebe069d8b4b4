#!/usr/bin/env bash
# Runs every test: the native suites in the debug build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang-14 libclang-rt-14-dev

jobs=$(nproc)
for preset in debug asan; do
  echo "== native tests: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== reliability figures (native, debug build)"
figures=$(build/debug/bin/reliability_tests)
grep -E '^\[ (storm    \]|faults   \] total)' <<<"$figures"
echo "[ bad input] $(grep -c '^\[ bad input\]' <<<"$figures") forged notifications, $(grep -c '^\[       OK \] BadInputTest\.' <<<"$figures") other misuses of the window and handles"

echo "== fuzzing storm sequences (libFuzzer, bounded)"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build/fuzz -j "$jobs"
mkdir -p build/fuzz/corpus
build/fuzz/bin/storm_fuzz -runs=20000 -max_len=240 -seed=1 build/fuzz/corpus 2>&1 | grep -E '^(Done|==)'

echo "== .NET tests"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
dotnet test tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
export QEL_RELIABILITY_FIGURES="$PWD/build/reliability-figures.txt"
rm -f "$QEL_RELIABILITY_FIGURES"
dotnet test tests/dotnet/QelcoreNet.Reliability.Tests/QelcoreNet.Reliability.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
# Once more against the sanitizer build of the native half, with its runtime loaded first.
dotnet build tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Asan -p:QelNativeDir="$PWD/build/asan/bin/"
LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
  dotnet test tests/dotnet/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Asan --no-build
dotnet build tests/dotnet/QelcoreNet.Reliability.Tests/QelcoreNet.Reliability.Tests.csproj -c Asan -p:QelNativeDir="$PWD/build/asan/bin/"
LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
  dotnet test tests/dotnet/QelcoreNet.Reliability.Tests/QelcoreNet.Reliability.Tests.csproj -c Asan --no-build
echo "== reliability figures (.NET, release and sanitizer builds)"
grep -E '^\[ (storm|soak)' "$QEL_RELIABILITY_FIGURES"
awk '/^\[ faults/ { n += $(NF-4) } END { print "[ faults   ] .NET total: " n " (operation, call) faults injected over both builds" }' "$QEL_RELIABILITY_FIGURES"
echo "[ bad input] .NET: $(grep -c '^\[ bad input\]' "$QEL_RELIABILITY_FIGURES") misuses handled over both builds"
unset QEL_RELIABILITY_FIGURES
tests/dotnet/Packaging/run.sh build/release/bin

echo "== pen monitor tests"
dotnet test tests/samples/PenMonitor.Tests/PenMonitor.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"

# The same native suites built for 64-bit Windows and run under Wine, against
# the real USER32 instead of the stand-in.
scripts/test-windows.sh
