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

# The Wine server of the caller's session (WINE_SESSION_SERVER, its process
# id), when there is one. A program whose server ends under it either waits
# for it for ever or ends at once with status 0, whatever it had done so far;
# and a server that a later program would start anew is not the session that
# was prepared. So no program starts without it, none outlives it, and none
# that it did not serve to the end counts. An ended server can stay a zombie
# for a while, which kill -0 takes for alive: its state is read instead.
server=${WINE_SESSION_SERVER:-}
server_alive() {
  local stat
  read -r stat <"/proc/$server/stat" 2>/dev/null || return 1
  case $stat in
    *"(wineserver"*") "[ZXx]" "*) return 1 ;;
    *"(wineserver"*) return 0 ;;
  esac
  return 1
}
server_lost() {
  [ -n "$server" ] && ! server_alive
}
lost_server="wine-run: the Wine session's server (process $server) has ended"

# Leaves the program's status in $status, and sets $outlived when the server
# ended first and the program was stopped for it.
outlived=
run_once() {
  local watcher program ended
  if [ -n "$server" ]; then
    # Started before the program: bash no longer finds a job in the list of
    # wait -n that ended before a later job was started.
    while server_alive; do sleep 0.5; done </dev/null >/dev/null 2>&1 &
    watcher=$!
  fi
  "$wine" "$@" >"$out" 2>"$err" &
  program=$!
  if [ -z "$server" ]; then
    wait "$program"
    status=$?
    return
  fi
  wait -n -p ended "$program" "$watcher" 2>/dev/null
  status=$?
  if [ "$ended" != "$program" ]; then
    outlived=yes
    kill -KILL "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    status=125
    return
  fi
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
}

if server_lost; then
  echo "$lost_server before $(basename "$1") could start" >&2
  exit 125
fi

# Now and then Wine's Linux-side loader fails an assertion of the C library
# while the process shuts down, after the Windows program has ended; the
# program's own exit status is lost with it. Rarely, under a full parallel
# load, a program ends with a failing status before it has written a single
# byte, which no test program does when it runs: every one reports at least
# its start. Only in these two cases is the program run once more, saying so,
# and only the output of the run that counts is passed on.
loader_failure="Inconsistency detected by ld.so: dl-fini.c"
for attempt in 1 2; do
  run_once "$@"
  if [ -n "$outlived" ] || server_lost; then
    break
  fi
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  if grep -q "$loader_failure" "$err"; then
    echo "wine-run: Wine's loader failed at exit; running $(basename "$1") again" >&2
  elif [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: $(basename "$1") ended with status $status before writing anything; running it again" >&2
  else
    break
  fi
done

tr -d '\r' <"$out"
cat "$err" >&2
if [ -n "$outlived" ] || server_lost; then
  echo "$lost_server while $(basename "$1") ran; its result does not count" >&2
  exit 125
fi
# ctest shows a failing test's output only: a program that wrote nothing
# would leave no trace of how it ended.
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run: $(basename "$1") ended with status $status and wrote nothing" >&2
fi
exit "$status"
