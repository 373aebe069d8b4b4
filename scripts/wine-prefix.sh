# Sourced by the scripts that run Windows programs under Wine:
#   . scripts/wine-prefix.sh && wine_prefix_start
# makes a private, throw-away, headless Wine prefix and one Wine session for
# every program run after it; the prefix goes when the sourcing script exits.
# Afterwards: $wine runs a program (or cmake/wine-run.sh, which also drops CRs),
# $wineserver is the session's server, WINE_SESSION_SERVER its process id.

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

wine_prefix_stop() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -z "${wine_scratch:-}" ] || rm -rf "$wine_scratch"
}

wine_prefix_start() {
  # No earlier run, and no prefix of the user's, can change what the programs
  # see. Wine's server socket and every other temporary file go beside it.
  wine_scratch=$(mktemp -d)
  export WINEPREFIX="$wine_scratch/prefix" TMPDIR="$wine_scratch/tmp"
  mkdir "$WINEPREFIX" "$TMPDIR"
  export WINEDEBUG=-all
  trap wine_prefix_stop EXIT

  # Headless whatever the caller's session: the prefix is made without any
  # display, and its graphics driver is set to Wine's null driver. Mono and
  # Gecko are kept out while the prefix is made (slow, and nothing needs
  # them); that override must not stay set, as .NET programs fail to start
  # with mscoree disabled.
  unset DISPLAY WAYLAND_DISPLAY
  WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >/dev/null 2>&1 ||
    { echo "wine-prefix: Wine could not make its prefix" >&2; return 1; }
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
    { echo "wine-prefix: Wine's registry could not be set" >&2; return 1; }
  # The desktop started by wineboot looked for a display and failed; only a
  # fresh Wine session picks up the null driver, so end this one now (Wine
  # writes its registry out as it stops).
  "$wineserver" -k
  "$wineserver" -w
  grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg" ||
    { echo "wine-prefix: Wine did not keep the null graphics driver setting" >&2; return 1; }

  # A crashing program ends at once instead of waiting in Wine's crash
  # debugger until a time limit.
  export WINEDLLOVERRIDES="winedbg.exe=d"

  # One Wine session for every program, rather than one start-up each. Its
  # first program starts Wine's background services and desktop, which would
  # inherit that program's output pipe and keep a caller such as ctest
  # waiting for it to close: start them here, away from any pipe.
  "$wineserver" -p
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  # cmake/wine-run.sh holds every program to this very server.
  WINE_SESSION_SERVER=$(wine_prefix_server) ||
    { echo "wine-prefix: Wine's server for the prefix cannot be found" >&2; return 1; }
  export WINE_SESSION_SERVER
}

# The process id of the Wine server of this prefix: the server whose
# environment names it (each prefix here is made anew, so only one does).
wine_prefix_server() {
  local proc
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2>/dev/null) in
      wineserver*) ;;
      *) continue ;;
    esac
    if grep -qzxF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}
