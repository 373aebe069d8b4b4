#!/usr/bin/env bash
# Publishes the pen board (samples/PenBoard) as a self-contained win-x64
# application in build/penboard, with the MinGW release build of the native
# half and of the simulated Qelcore; the runtime packs come from the package
# registry. Used by the scripts that run it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore
dotnet publish samples/PenBoard/PenBoard.csproj -c Release -r win-x64 --self-contained -o build/penboard \
  -p:QelNativeWinDir="$PWD/build/windows-release/bin/" -nologo -v quiet
