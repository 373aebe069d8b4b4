#!/usr/bin/env bash
# Plays a pen board's scripted session under Wine with the null graphics
# driver (no display): simulated pens come and go, and the board checks that
# every pen event reached the window on its own thread and that no library
# handle is left once it has closed. Exits with the board's status.
#   scripts/penboard-session.sh [PenBoard|PenBoardWpf]   (default PenBoard, the Windows Forms one)
set -euo pipefail
cd "$(dirname "$0")/.."
sample=${1:-PenBoard}
scripts/penboard-publish.sh "$sample"

. scripts/wine-prefix.sh
wine_prefix_start

echo "== $sample: scripted session under Wine"
started=$(date +%s%N)
# The board times out its own steps; the limit here only catches a Wine that hangs.
timeout 300 cmake/wine-run.sh "build/${sample,,}/$sample.exe" --script
echo "$sample session: passed in $(( ($(date +%s%N) - started) / 1000000 )) ms"
