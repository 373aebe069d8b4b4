#!/usr/bin/env bash
# The main job: the pen monitor sample on simulated pens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -d samples/PenMonitor ]; then
  echo "The pen monitor sample is not built yet; running the native test suite instead."
  exec scripts/test.sh
fi
