#!/usr/bin/env bash
# Runs every benchmark once and prints one table of figures and of the ratios
# between figures measured in the same run: the native Google Benchmarks of
# the release build (messaging layer, notification dispatch, pen getters,
# flush scaling, native memory per tracked pen, the simulated library at
# scale) and BenchmarkDotNet's short job (ten iterations, medians) for the
# public class and a PenManager's Pen against the native entries they wrap. Then the timing program of the cross-thread
# notification road runs on Linux and, built for Windows, under Wine against
# the real USER32: the bare round trip and a pen event to the native and to
# the .NET handler (for raw data with its 64 bytes, the native pen observer
# against a PenManager's handler), side by side, each platform's ratios from its own run,
# and the system calls that one event makes on each road under Wine; it also
# reports the managed memory of a PenManager's tracked pens on each platform.
# Usage: scripts/bench.sh   (raw results land in build/release/bench-results/)
# QEL_BENCH_BUILD_DIR=dir builds the same release configuration in dir instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh

jobs=$(nproc)
build="${QEL_BENCH_BUILD_DIR:-}"
echo "== building the release configuration"
if [ -z "$build" ]; then
  build="$PWD/build/release"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
fi
out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"

for source in bench/*.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  "$build/bin/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt" 2>&1
done

echo "== BenchmarkDotNet (short job, in process)"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
dotnet run -c Release --project bench/dotnet/QelcoreNet.Benchmarks -p:QelNativeDir="$build/bin/" -- \
  --filter '*' --job short --iterationCount 10 --inProcess --exporters json --artifacts "$out/dotnet" \
  >"$out/dotnet.txt" 2>&1

timings=bench/dotnet/QelcoreNet.EventTimings
echo "== cross-thread road, Linux"
dotnet run -c Release --project "$timings" -p:QelNativeDir="$build/bin/" -- --json "$out/timings-linux.json" \
  >"$out/timings-linux.txt" 2>&1

echo "== cross-thread road, Windows build under Wine"
windows="$PWD/build/windows-release"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore QelEventTimings >/dev/null
dotnet publish "$timings" -c Release -r win-x64 --self-contained -p:QelNativeWinDir="$windows/bin/" \
  -o "$windows/timings" >"$out/timings-publish.txt" 2>&1
(
  . scripts/wine-prefix.sh
  wine_prefix_start
  # A rooted path is on the current drive, Z:, which is the Linux root.
  cmake/wine-run.sh "$windows/timings/QelcoreNet.EventTimings.exe" --json "$out/timings-wine.json" >"$out/timings-wine.txt" 2>&1
)
echo "== system calls of one event, under Wine's relay trace"
bench/timing/count-calls.sh "$windows/timings" >"$out/calls-wine.txt" 2>&1

python3 - "$out" <<'EOF'
import glob
import json
import os
import sys

out = sys.argv[1]
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
native = {}
counters = {}
for path in glob.glob(os.path.join(out, "bench_*.json")):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            native[b["name"]] = b["real_time"] * scale[b["time_unit"]]
            counters.update({k: v for k, v in b.items() if k.endswith("_per_pen") or k.endswith("_per_tracked_pen")})
        elif b.get("aggregate_name") == "median":
            # A benchmark that repeats itself is known by its median.
            native[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
# Medians: the machine is shared, and one slow iteration moves a mean of ten.
managed = {}
for path in glob.glob(os.path.join(out, "dotnet", "results", "*-report-full-compressed.json")):
    for b in json.load(open(path))["Benchmarks"]:
        managed[b["Method"]] = b["Statistics"]["Median"]
        if b.get("Parameters"):
            managed[b["Method"] + "/" + b["Parameters"]] = b["Statistics"]["Median"]

rows = []

def figure(label, ns, per=1):
    rows.append((label, f"{ns / per:,.1f} ns" if ns is not None else "missing", ""))

def ratio(label, a, b, note):
    value = f"{a / b:.2f}" if a is not None and b else "missing"
    rows.append((label, value, note))

def verdict(value, target):
    return f"target <= {target:.2f}: " + ("met" if value <= target else "missed")

def size(label, value):
    rows.append((label, f"{value:,.0f} B" if value is not None else "missing", ""))

def n(name):
    return native.get(name)

def m(name):
    return managed.get(name)

def find(prefix):
    return next((v for k, v in native.items() if k.startswith(prefix)), None)

rows.append(("Messaging layer", "", ""))
figure("  post + dispatch, one thread", find("BM_RoundTripOneThread/filtered:0"))
figure("  post + dispatch, across threads", find("BM_RoundTripAcrossThreads"))
ratio("  one thread / bare queue floor", find("BM_RoundTripOneThread/filtered:0"), n("BM_FloorRoundTripOneThread"), "x")
ratio("  across threads / bare queue floor", find("BM_RoundTripAcrossThreads"), find("BM_FloorRoundTripAcrossThreads"), "x")
flush10k = find("BM_Flush/n:10000/freshlyPosted:0")
flush100k = find("BM_Flush/n:100000/freshlyPosted:0")
figure("  filtered flush, per message (100k queued)", flush100k, 100_000)
ratio("  flush scaling: per message 100k / 10k", flush100k and flush100k / 100_000, flush10k and flush10k / 10_000, "1.0 = linear")

rows.append(("Notification dispatch", "", ""))
figure("  post to OnEvent", n("BM_PostToOnEvent"))
u10k = find("BM_UnregisterFlush/queued:10000/mixed:1")
u100k = find("BM_UnregisterFlush/queued:100000/mixed:1")
figure("  unregister flush, per message (100k mixed)", u100k, 100_000)
ratio("  flush scaling: per message 100k / 10k", u100k and u100k / 100_000, u10k and u10k / 10_000, "1.0 = linear")

rows.append(("Pen", "", ""))
figure("  getter through CPen", n("BM_GetterThroughPen"))
ratio("  getter through CPen / direct library call", n("BM_GetterThroughPen"), n("BM_GetterDirect"), "x")
figure("  pen event, post to handler", n("BM_PenEventEndToEnd"))
ratio("  pen event / bare post and dispatch of an event", n("BM_PenEventEndToEnd"), n("BM_PostEventEndToEnd"), "x")

# Ratios of one run: the same scenario at a larger scale must cost the
# simulated library in proportion, per pen added and per event.
rows.append(("Simulated library at scale", "", ""))
add10k = find("BM_AddPens/pens:10000/rounds:1/")
add1k = find("BM_AddPens/pens:1000/rounds:10/")
figure("  add a pen, 10,000 into one library", add10k, 10_000)
ratio("  add 10,000 pens / 10 x add 1,000", add10k, add1k, verdict(add10k / add1k, 1.5) if add10k and add1k else "")
post10 = find("BM_PostToOnePen/pens:10/")
post10k = find("BM_PostToOnePen/pens:10000/")
figure("  post to one pen among 10,000, taken and closed", post10k)
ratio("  post among 10,000 pens / among 10", post10k, post10, verdict(post10k / post10, 1.5) if post10k and post10 else "")

rows.append(("Public class (.NET) against the native entries", "", ""))
figure("  IsConnected", m("IsConnectedPublic"))
ratio("  IsConnected public / native", m("IsConnectedPublic"), m("IsConnectedDirect"), "x")
figure("  GetFirstConnectedPenParams", m("GetFirstConnectedPenParamsPublic"))
ratio("  GetFirstConnectedPenParams public / native", m("GetFirstConnectedPenParamsPublic"), m("GetFirstConnectedPenParamsDirect"), "x")
figure("  reconnect event to .NET handler", m("ReconnectEventToHandler"))
ratio("  .NET handler / native callback, one pen event", m("ReconnectEventToHandler"), n("BM_PenEventEndToEnd"), "x")

# The direct side calls the entry through a function pointer, with the GC
# transition; the entries that never call the library skip it in the import.
# These are separate runs, minutes apart on a shared machine: the timing
# program's turn-taking figures below are the ones the target is judged on.
rows.append(("Pen (.NET) against its native entry through a function pointer", "", ""))
for member, entry in (("BatteryLevel", "QelNet_PenBatteryLevel"), ("Id", "QelNet_PenIdNumber"),
                      ("IsConnected", "QelNet_IsPenConnected")):
    figure(f"  Pen.{member}", m(member))
    figure(f"  {entry}, direct", m(member + "Direct"))
    ratio(f"  Pen.{member} / direct", m(member), m(member + "Direct"), "x")

rows.append(("With many pens: 10,000 against 10 (1,000 for announcing)", "", ""))
def per_pens(method, pens):
    value = m(f"{method}/Pens={pens}")
    return value / pens if value is not None and method == "EveryIndexOfPens" else value
for label, method in (("QelNet.IsConnected", "IsConnectedOfPens"),
                      ("QelNet.GetFirstConnectedPenParams", "FirstConnectedPenOfPens"),
                      ("PenManager.Pens[i], per index", "EveryIndexOfPens"),
                      ("a raw data event to the manager's handler", "RawDataEventAmongPens")):
    few, many = per_pens(method, 10), per_pens(method, 10_000)
    figure(f"  {label}, 10 pens", few)
    figure(f"  {label}, 10,000 pens", many)
    ratio(f"  {label}: 10,000 / 10", many, few, verdict(many / few, 1.5) if few and many else "")
# The same event, posted before the clock starts, so that only the dispatch is timed (1,000 a run).
few, many = (m(f"DispatchRawDataEvents/Pens={pens}") for pens in (10, 10_000))
few, many = few and few / 1_000, many and many / 1_000
figure("  a raw data event dispatched to the handler (component side), 10 pens", few)
figure("  a raw data event dispatched to the handler (component side), 10,000 pens", many)
ratio("  a raw data event, component side: 10,000 / 10", many, few, verdict(many / few, 1.5) if few and many else "")
thousand, tenThousand = m("DispatchAnnouncements/Pens=1000"), m("DispatchAnnouncements/Pens=10000")
figure("  announcing 1,000 pens (component side)", thousand)
figure("  announcing 10,000 pens (component side)", tenThousand)
ratio("  announcing 10,000 / 10 x 1,000", tenThousand, thousand and thousand * 10,
      verdict(tenThousand / (thousand * 10), 1.5) if thousand and tenThousand else "")

rows.append(("Native memory per tracked pen (1000 pens, heap in use)", "", ""))
size("  observed component tracking a pen, with the library's pen", counters.get("bytes_per_tracked_pen"))
size("  of which the simulated library's own pen", counters.get("library_bytes_per_pen"))
size("  of which tracking (component objects, tracking handles)", counters.get("tracking_bytes_per_pen"))

width = max(len(r[0]) for r in rows)
print()
print(f"{'Benchmark':<{width}}  {'Figure':>14}  Note")
print(f"{'-' * width}  {'-' * 14}  {'-' * 12}")
for label, value, note in rows:
    print(f"{label:<{width}}  {value:>14}  {note}")
missing = [r[0].strip() for r in rows if r[1] == "missing"]

# The cross-thread road on both platforms. Each ratio divides figures of one
# run; Wine / Linux compares the two runs.
def timings(platform):
    path = os.path.join(out, f"timings-{platform}.json")
    return json.load(open(path))["nanoseconds"] if os.path.exists(path) else {}

linux, wine = timings("linux"), timings("wine")
modes = (("single", "one at a time"), ("streamed", "streamed"))
roads = [("raw", "bare post -> get -> dispatch")]
kinds = (("reconnect", "reconnect"), ("disconnect", "disconnect"), ("rawdata", "raw data"))
for kind, name in kinds:
    roads += [(f"native/{kind}", f"{name} -> native handler"), (f"dotnet/{kind}", f"{name} -> .NET handler")]
cross = []
for mode, mode_label in modes:
    for key, label in roads:
        a, b = linux.get(f"{key}/{mode}"), wine.get(f"{key}/{mode}")
        cross.append((f"  {label}, {mode_label}", a and f"{a:,.0f} ns", b and f"{b:,.0f} ns", a and b and f"{b / a:.1f}"))
for mode, mode_label in modes:
    for key, label in roads[1:]:
        def share(figures):
            a, b = figures.get(f"{key}/{mode}"), figures.get(f"raw/{mode}")
            return a and b and a / b
        a, b = share(linux), share(wine)
        note = ""
        if key.startswith("dotnet/") and key != "dotnet/rawdata" and mode == "single" and b:
            note = verdict(b, 1.5)
        cross.append((f"  {label} / bare, {mode_label}", a and f"{a:.2f}", b and f"{b:.2f}", note))
# Raw data with its bytes: the .NET handler against the native one.
for mode, mode_label in modes:
    def against(figures):
        a, b = figures.get(f"dotnet/rawdata/{mode}"), figures.get(f"native/rawdata/{mode}")
        return a and b and a / b
    a, b = against(linux), against(wine)
    note = verdict(max(a, b), 1.5) if a and b else ""
    cross.append((f"  raw data, .NET / native handler, {mode_label}", a and f"{a:.2f}", b and f"{b:.2f}", note))
width = max(len(r[0]) for r in cross)
print()
print(f"{'Cross-thread road (medians, per message)':<{width}}  {'Linux':>10}  {'Wine':>10}  Wine / Linux, note")
print(f"{'-' * width}  {'-' * 10}  {'-' * 10}  {'-' * 18}")
for label, a, b, note in cross:
    print(f"{label:<{width}}  {a or 'missing':>10}  {b or 'missing':>10}  {note or ''}")
missing += [r[0].strip() for r in cross if not r[1] or not r[2]]

# A Pen's getters against their entries, the two taking turns in one run.
getters = [(p, json.load(open(os.path.join(out, f"timings-{p}.json"))).get("getters", {})
            if os.path.exists(os.path.join(out, f"timings-{p}.json")) else {}) for p in ("linux", "wine")]
print()
label_width = 44
print(f"{'Pen getter against its entry, taking turns':<{label_width}}  {'Linux':>10}  {'Wine':>10}  note")
print(f"{'-' * label_width}  {'-' * 10}  {'-' * 10}  {'-' * 18}")
for member, entry, target in (("BatteryLevel", "QelNet_PenBatteryLevel", 1.2), ("Id", "QelNet_PenIdNumber", 1.2),
                              ("IsConnected", "QelNet_IsPenConnected", None)):
    for key, label, form in (("member", f"  Pen.{member}", "{:,.1f} ns"), ("direct", f"  {entry}, direct", "{:,.1f} ns"),
                             ("ratio", f"  Pen.{member} / direct", "{:.2f}")):
        values = [figures.get(f"{member}/{key}") for _, figures in getters]
        note = ""
        if key == "ratio" and target is not None and None not in values:
            note = verdict(max(values), target)
        elif key == "ratio" and target is None:
            note = "no library call: skips the GC transition"
        print(f"{label:<{label_width}}  " + "  ".join(f"{form.format(v) if v is not None else 'missing':>10}" for v in values)
              + f"  {note}")
        if None in values:
            missing.append(label.strip())

# Managed memory of a PenManager's pens, from the same two runs.
def memory(figures, key):
    value = figures.get(key)
    return value is not None and f"{value:,.0f} B"

linux_memory, wine_memory = (json.load(open(os.path.join(out, f"timings-{p}.json"))).get("managedBytesPerPen", {})
                             if os.path.exists(os.path.join(out, f"timings-{p}.json")) else {} for p in ("linux", "wine"))
print()
print(f"{'Managed memory per tracked pen (1000 pens)':<{label_width}}  {'Linux':>10}  {'Wine':>10}")
print(f"{'-' * label_width}  {'-' * 10}  {'-' * 10}")
for key, label in (("allocated", "  allocated while announced and tracked"), ("retained", "  retained while the manager lives")):
    a, b = memory(linux_memory, key), memory(wine_memory, key)
    print(f"{label:<{label_width}}  {a or 'missing':>10}  {b or 'missing':>10}")
    if not a or not b:
        missing.append("managed memory " + key)
calls = os.path.join(out, "calls-wine.txt")
print()
print(open(calls).read().rstrip() if os.path.exists(calls) else "system call counts missing")
if missing:
    print("missing results: " + ", ".join(missing), file=sys.stderr)
    sys.exit(1)
EOF
