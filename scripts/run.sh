#!/usr/bin/env bash
# The pen monitor: QelcoreNet at work on simulated pens. Installs what the build
# needs, builds the native libraries the monitor loads (release preset) and the
# monitor, then runs it. Without arguments it plays its built-in scenario of
# about ten seconds; arguments go to the monitor, e.g.
#   scripts/run.sh --scenario samples/PenMonitor/scenarios/classroom.json
#   scripts/run.sh --interactive
#   scripts/run.sh --help
# Standard output carries only the monitor's output: progress goes to standard
# error as one line, the build's own output to build/run.log (printed on failure).
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
repo="$PWD"

log="$repo/build/run.log"
mkdir -p "$repo/build"
: >"$log"
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo >&2
    cat "$log" >&2
    echo "run: '$*' failed; its output is above and in $log" >&2
    exit 1
  fi
}

echo -n "run: building the pen monitor (log: build/run.log)..." >&2
quietly scripts/setup.sh
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
quietly cmake --preset release
# Only the three shared libraries the monitor loads, not the tests and benchmarks.
quietly cmake --build --preset release -j "$jobs" --target Qelcore QelcoreNative Win32Msg
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
quietly dotnet build samples/PenMonitor/PenMonitor.csproj -c Release -p:QelNativeDir="$repo/build/release/bin/" -v quiet -nologo
echo " done" >&2

# From the caller's folder, so that a relative scenario path means what it says.
cd "$caller"
exec dotnet "$repo/samples/PenMonitor/bin/Release/net10.0/PenMonitor.dll" "$@"
