#!/usr/bin/env bash
# Plays the pen board's scripted session under Wine with the null graphics
# driver (no display): simulated pens come and go, and the board checks that
# every pen event reached the form on its own thread and that no library
# handle is left once it has closed. Exits with the board's status.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/penboard-publish.sh

. scripts/wine-prefix.sh
wine_prefix_start

echo "== pen board: scripted session under Wine"
started=$(date +%s%N)
# The board times out its own steps; the limit here only catches a Wine that hangs.
timeout 300 cmake/wine-run.sh build/penboard/PenBoard.exe --script
echo "pen board session: passed in $(( ($(date +%s%N) - started) / 1000000 )) ms"
