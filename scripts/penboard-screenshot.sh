#!/usr/bin/env bash
# Renders a screenshot of a pen board: its scripted session played under Wine
# with the X11 graphics driver on a virtual X display (Xvfb), the window
# captured once the session has played, while it lingers.
#   scripts/penboard-screenshot.sh [PenBoard|PenBoardWpf [FILE.png]]
# (default PenBoard, the Windows Forms one, into samples/<board>/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
sample=${1:-PenBoard}
out=$(realpath -m "${2:-samples/$sample/screenshot.png}")
scripts/setup.sh xvfb imagemagick
scripts/penboard-publish.sh "$sample"

. scripts/wine-prefix.sh
wine_prefix_start

# The prefix is made headless; this one run draws on the virtual display.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
"$wineserver" -k
"$wineserver" -w

display_file="$wine_scratch/display"
Xvfb -displayfd 3 -screen 0 1000x700x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wine_prefix_stop' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "penboard-screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$display_file")"
"$wineserver" -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

log="$wine_scratch/session.log"
"$wine" "build/${sample,,}/$sample.exe" --script --linger 8 >"$log" 2>&1 &
board=$!
for _ in $(seq 600); do
  grep -q '^session played' "$log" && break
  kill -0 "$board" 2>/dev/null || break
  sleep 0.1
done
grep -q '^session played' "$log" || { cat "$log" >&2; echo "penboard-screenshot: the session did not play" >&2; exit 1; }
sleep 1 # the last state painted
# The window by its title.
case "$sample" in
  PenBoard) title="Pen board" ;;
  PenBoardWpf) title="Pen board (WPF)" ;;
esac
import -window "$title" "$out"
wait "$board" || { cat "$log" >&2; echo "penboard-screenshot: the board failed" >&2; exit 1; }
echo "penboard-screenshot: $out"
