#!/usr/bin/env bash
# Runs one Windows executable of the cross build under Wine: the emulator
# through which ctest and GoogleTest's test discovery start the tests.
# The Wine prefix is the caller's (scripts/test-windows.sh makes a private
# one); Wine's own diagnostics stay off unless WINEDEBUG asks for them.
# Windows programs end their lines with CR LF; the CRs are dropped from
# standard output, so that test names read by the discovery carry none.
set -euo pipefail

if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run: WINEPREFIX is not set; run scripts/test-windows.sh, or see it for the steps" >&2
  exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

"$wine" "$@" | tr -d '\r'
