#!/usr/bin/env bash
# Builds the native layer and its tests for 64-bit Windows with MinGW-w64 and
# runs them under Wine, against Wine's real USER32 rather than the Linux
# stand-in. Headless: Wine's null graphics driver needs no display.
#   scripts/test-windows.sh [preset] [ctest arguments]
# The preset is windows (Debug, the default) or windows-release (the build
# whose DLLs are packed); the other arguments go to ctest (e.g. -R CEventNotifier).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

preset=windows
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  preset=$1
  shift
fi

echo "== native tests: $preset (under Wine)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

. scripts/wine-prefix.sh
wine_prefix_start

ctest --preset "$preset" -j "$jobs" "$@"
