#!/usr/bin/env bash
# The pen monitor: QelcoreNet at work on simulated pens. Installs what the build
# needs, builds the native libraries (release preset) and the monitor, then runs
# it. Without arguments it plays its built-in scenario of about ten seconds;
# arguments go to the monitor, e.g.
#   scripts/run.sh --scenario samples/PenMonitor/scenarios/classroom.json
#   scripts/run.sh --interactive
#   scripts/run.sh --help
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
repo="$PWD"
scripts/setup.sh

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
echo "== building the native libraries (release)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

echo "== building the pen monitor"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
dotnet build samples/PenMonitor/PenMonitor.csproj -c Release -p:QelNativeDir="$repo/build/release/bin/" -v quiet -nologo

echo "== pen monitor"
# From the caller's folder, so that a relative scenario path means what it says.
cd "$caller"
exec dotnet "$repo/samples/PenMonitor/bin/Release/net10.0/PenMonitor.dll" "$@"
