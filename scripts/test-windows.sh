#!/usr/bin/env bash
# Builds the native layer and its tests for 64-bit Windows with MinGW-w64 and
# runs them under Wine, against Wine's real USER32 rather than the Linux
# stand-in. Headless: Wine's null graphics driver needs no display.
# Extra arguments go to ctest (e.g. -R CEventNotifier).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

echo "== native tests: windows (under Wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

. scripts/wine-prefix.sh
wine_prefix_start

ctest --preset windows -j "$jobs" "$@"
