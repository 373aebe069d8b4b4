#!/usr/bin/env bash
# Publishes a pen board as a self-contained win-x64 application in
# build/<its name in lower case>, with the MinGW release build of the native
# half and of the simulated Qelcore; the runtime packs come from the package
# registry. Used by the scripts that run it under Wine.
#   scripts/penboard-publish.sh [PenBoard|PenBoardWpf]   (default PenBoard, the Windows Forms one)
set -euo pipefail
cd "$(dirname "$0")/.."
sample=${1:-PenBoard}
case "$sample" in
  PenBoard | PenBoardWpf) ;;
  *) echo "penboard-publish: no pen board '$sample' (PenBoard or PenBoardWpf)" >&2; exit 2 ;;
esac
scripts/setup-windows.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore
dotnet publish "samples/$sample/$sample.csproj" -c Release -r win-x64 --self-contained -o "build/${sample,,}" \
  -p:QelNativeWinDir="$PWD/build/windows-release/bin/" -nologo -v quiet
