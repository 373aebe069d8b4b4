#!/usr/bin/env bash
# Counts the system calls that one event makes on each road of the timing
# program, under Wine's relay trace: every call into Wine's own DLLs made from
# the component's modules (and, for the .NET road, the runtime's) on the
# dispatching thread. Two runs of each road differ only in their number of
# events, so their difference, divided by that number, is the cost of one
# event, without any set-up or teardown. Wine leaves a few of its cheapest
# entries out of the trace (TlsGetValue and SetLastError among them), so a
# thread-local lookup of MinGW's runtime, which is GetLastError, TlsGetValue
# and SetLastError, shows as its GetLastError alone.
# Usage: native/bench/timing/count-calls.sh [PUBLISHED_DIR] [ROAD...]
#   PUBLISHED_DIR defaults to build/windows-release/timings (scripts/bench.sh publishes it)
set -euo pipefail
cd "$(dirname "$0")/../../.."
dir="${1:-build/windows-release/timings}"
shift || true
roads=("$@")
[ ${#roads[@]} -gt 0 ] || roads=(raw/single native/reconnect/single dotnet/reconnect/single
                                  native/disconnect/single dotnet/disconnect/single
                                  native/rawdata/single dotnet/rawdata/single)
. scripts/wine-prefix.sh
wine_prefix_start
logs=$(mktemp -d)
for road in "${roads[@]}"; do
  for count in 100 300; do
    WINEDEBUG=+relay,+loaddll "$wine" "$dir/QelcoreNet.EventTimings.exe" --count "$count" --repetitions 1 \
      --road "$road" >/dev/null 2>"$logs/${road//\//_}.$count.log"
  done
done
python3 - "$logs" "${roads[@]}" <<'PY'
import collections
import re
import struct
import sys

logs, roads = sys.argv[1], sys.argv[2:]
# Callers that count: the component, the simulated library, the harness, and
# the .NET runtime (its part of a call into managed code).
callers = ("qelcorenative.dll", "qelcore.dll", "qeleventtimings.dll", "coreclr.dll")
loaded = re.compile(r'^([0-9a-f]{4}):trace:loaddll:build_module Loaded L"(.*)" at ([0-9A-Fa-f]+): native')
call = re.compile(r'^([0-9a-f]{4}):Call ([\w.]+)\(.*\) ret=([0-9a-f]+)')

def image_size(windows_path):
    path = windows_path.replace("\\\\", "/").removeprefix("Z:")
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 56)[0]

def counts(path):
    modules, main, found = [], None, collections.Counter()
    for line in open(path, errors="replace"):
        m = loaded.match(line)
        if m:
            main = main or m.group(1)
            name = m.group(2).split("\\\\")[-1].lower()
            if name in callers:
                base = int(m.group(3), 16)
                modules.append((base, base + image_size(m.group(2)), name))
            continue
        m = call.match(line)
        if not m or m.group(1) != main:
            continue
        ret = int(m.group(3), 16)
        for low, high, name in modules:
            if low <= ret < high:
                found[(name, m.group(2))] += 1
                break
    return found

for road in roads:
    key = road.replace("/", "_")
    few, many = counts(f"{logs}/{key}.100.log"), counts(f"{logs}/{key}.300.log")
    # Each run is a warm-up and one kept repetition: twice the count.
    events = 2 * (300 - 100)
    per = {k: (many[k] - few[k]) / events for k in set(few) | set(many)}
    per = {k: v for k, v in per.items() if v >= 0.05}
    print(f"{road}: {sum(per.values()):.1f} system calls per event on the dispatching thread")
    for (caller, function), n in sorted(per.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6.2f}  {function:<34} from {caller}")
PY
rm -rf "$logs"
