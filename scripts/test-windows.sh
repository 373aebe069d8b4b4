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

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

# A private, throw-away Wine prefix, so that no earlier run, and no prefix of
# the user's, can change what the tests see. Wine's server socket and every
# other temporary file go beside it and are removed with it.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp"
mkdir "$WINEPREFIX" "$TMPDIR"
export WINEDEBUG=-all
# No Mono or Gecko: the tests need neither, and installing them is slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Headless whatever the caller's session: the prefix is made without any
# display, and its graphics driver is set to Wine's null driver.
unset DISPLAY WAYLAND_DISPLAY
"$wine" wineboot -i >/dev/null 2>&1 || { echo "test-windows: Wine could not make its prefix" >&2; exit 1; }
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
  { echo "test-windows: Wine's registry could not be set" >&2; exit 1; }
# The desktop started by wineboot looked for a display and failed; only a
# fresh Wine session picks up the null driver, so end this one now (Wine
# writes its registry out as it stops).
"$wineserver" -k
"$wineserver" -w
grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" ||
  { echo "test-windows: Wine did not keep the null graphics driver setting" >&2; exit 1; }
# One Wine session for all tests, rather than one start-up per test process.
# Its first program starts Wine's background services and desktop, which
# would inherit that program's output pipe and keep ctest waiting for it to
# close: start them here, away from any pipe of ctest.
"$wineserver" -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

ctest --preset windows -j "$jobs" "$@"
