#!/usr/bin/env bash
# Runs the worker service sample on its simulated pens until their round is
# done (--once): on Linux, then published self-contained for win-x64 under
# Wine. Its own log lines and the handles it leaves must be those of
# samples/tests/PenWorker/expected.txt; they are compared sorted, as the pen
# thread, the library's thread and the worker log side by side. Built without
# the simulated pens, on a machine with no Qelcore, its host must fail to start
# with the component's "not found" error.
set -euo pipefail
cd "$(dirname "$0")/.."
expected=samples/tests/PenWorker/expected.txt

# The component's and the sample's own lines (not the host's, which name folders).
own_lines() {
  tr -d '\r' | grep -E '^[a-z]+: Tavrex\.|^library handles' | sort
}

echo "== worker service sample (Linux)"
dotnet build samples/PenWorker/PenWorker.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/" -nologo -v quiet
timeout 120 dotnet run --project samples/PenWorker/PenWorker.csproj -c Release --no-build -- --once | own_lines |
  diff -u <(sort "$expected") -

echo "== worker service sample without the simulated pens: the host's start names what is missing"
nosim=build/penworker-nosim
dotnet build samples/PenWorker/PenWorker.csproj -c Release -p:PenWorkerSimulation=false -p:QelNativeDir="$PWD/build/release/bin/" \
  -p:UseArtifactsOutput=true -p:ArtifactsPath="$PWD/$nosim/artifacts" -o "$nosim/bin" -nologo -v quiet
if failure=$(timeout 120 "$nosim/bin/PenWorker" 2>&1); then
  echo "the worker ran without a Qelcore library"; exit 1
fi
grep -q 'Unhandled exception. System.DllNotFoundException: The pen-access library Qelcore was not found.' <<<"$failure" ||
  { echo "$failure" | head -5; echo "the worker failed, but not for the missing library"; exit 1; }

echo "== worker service sample (under Wine)"
scripts/setup-windows.sh
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore
dotnet publish samples/PenWorker/PenWorker.csproj -c Release -r win-x64 --self-contained -o build/penworker \
  -p:QelNativeWinDir="$PWD/build/windows-release/bin/" -p:UseArtifactsOutput=true \
  -p:ArtifactsPath="$PWD/build/penworker-artifacts" -nologo -v quiet
. scripts/wine-prefix.sh
wine_prefix_start
timeout 300 cmake/wine-run.sh build/penworker/PenWorker.exe --once | own_lines | diff -u <(sort "$expected") -
echo "worker service sample: passed"
