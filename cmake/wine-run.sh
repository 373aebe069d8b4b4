#!/usr/bin/env bash
# Runs one Windows executable of the cross build under Wine: the emulator
# through which ctest and GoogleTest's test discovery start the tests.
# The Wine prefix is the caller's (scripts/test-windows.sh makes a private
# one); Wine's own diagnostics stay off unless WINEDEBUG asks for them.
# Windows programs end their lines with CR LF; the CRs are dropped from
# standard output, so that test names read by the discovery carry none.
set -uo pipefail

if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run: WINEPREFIX is not set; run scripts/test-windows.sh, or see it for the steps" >&2
  exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# Now and then Wine's Linux-side loader fails an assertion of the C library
# while the process shuts down, after the Windows program has ended; the
# program's own exit status is lost with it. Only then is the program run
# once more, and only the output of the run that counts is passed on.
loader_failure="Inconsistency detected by ld.so: dl-fini.c"
for attempt in 1 2; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] || ! grep -q "$loader_failure" "$err"; then
    break
  fi
  echo "wine-run: Wine's loader failed at exit; running $(basename "$1") again" >&2
done

tr -d '\r' <"$out"
cat "$err" >&2
exit "$status"
