#!/usr/bin/env bash
# Runs every benchmark and prints one report: each figure, and each ratio with
# both its sides named, its target and its verdict on every platform that
# measures it. A ratio only ever divides two figures of one run of one
# program. The native Google Benchmarks of the release build (messaging layer,
# notification dispatch, pen getters, flush scaling, native memory per tracked
# pen, the simulated library at scale) and BenchmarkDotNet's short job (ten iterations, medians) for the public
# class and a PenManager's QelPen against the native entries they wrap, and
# the queries, announcements and events of a manager with 10,000 pens, run on
# Linux. The timing program runs on Linux and, built for Windows, under Wine
# against the real USER32, three times on each: the platform's floors, the
# bare round trip and pen events to the native and to the .NET handler across
# threads, the bare round trip through the native GetMessageA loop and through
# MessageLoop's console loop, the same on one thread with no wake between post
# and dispatch, the getters against their entries, and the managed memory of a
# PenManager's pens; the first run gives the ratios, the three together the
# stability of the streamed figures. Last, the system calls that one event
# makes on each road under Wine.
# Usage: scripts/bench.sh   (raw results land in build/release/bench-results/,
# the report also in docs/benchmark-report.md)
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

# The timing program's runs per platform: the first gives the ratios, all of
# them the stability of the streamed figures.
timing_runs=3

run_native_benchmarks() {
  local source name
  for source in native/bench/*.cpp; do
    name=$(basename "$source" .cpp)
    echo "== $name"
    "$build/bin/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt" 2>&1
  done
}

run_dotnet_benchmarks() {
  echo "== BenchmarkDotNet (short job, in process)"
  dotnet run -c Release --project dotnet/bench/QelcoreNet.Benchmarks -p:QelNativeDir="$build/bin/" -- \
    --filter '*' --job short --iterationCount 10 --inProcess --exporters json --artifacts "$out/dotnet" \
    >"$out/dotnet.txt" 2>&1
}

run_timings_linux() {
  local run
  for run in $(seq 1 "$timing_runs"); do
    echo "== timing program, Linux, run $run"
    dotnet run -c Release --project "$timings" -p:QelNativeDir="$build/bin/" -- --json "$out/timings-linux-$run.json" \
      >"$out/timings-linux-$run.txt" 2>&1
  done
}

run_timings_wine() {
  local windows="$PWD/build/windows-release" run
  cmake --preset windows-release >/dev/null
  cmake --build --preset windows-release -j "$jobs" --target QelcoreNative Qelcore QelEventTimings >/dev/null
  dotnet publish "$timings" -c Release -r win-x64 --self-contained -p:QelNativeWinDir="$windows/bin/" \
    -o "$windows/timings" >"$out/timings-publish.txt" 2>&1
  (
    . scripts/wine-prefix.sh
    wine_prefix_start
    for run in $(seq 1 "$timing_runs"); do
      echo "== timing program, Windows build under Wine, run $run"
      # A rooted path is on the current drive, Z:, which is the Linux root.
      cmake/wine-run.sh "$windows/timings/QelcoreNet.EventTimings.exe" --json "$out/timings-wine-$run.json" \
        >"$out/timings-wine-$run.txt" 2>&1
    done
  )
  echo "== system calls of one event, under Wine's relay trace"
  native/bench/timing/count-calls.sh "$windows/timings" >"$out/calls-wine.txt" 2>&1
}

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
timings=dotnet/bench/QelcoreNet.EventTimings
run_native_benchmarks
run_dotnet_benchmarks
run_timings_linux
run_timings_wine

# The report goes to the terminal and to docs/benchmark-report.md, which
# docs/benchmarks.md explains; the run's commit and machine head it.
report=docs/benchmark-report.md
{
  echo "# Benchmark report"
  echo
  echo "Written by \`scripts/bench.sh\` on $(date -u +%Y-%m-%d) at commit \`$(git rev-parse --short HEAD)\`$(git diff --quiet HEAD -- . 2>/dev/null || echo ' with local changes'),"
  echo "$(nproc) cores; what each figure is: [benchmarks.md](benchmarks.md)."
  echo
  echo '```text'
} >"$report"
status=0
python3 - "$out" "$timing_runs" <<'EOF' | tee -a "$report" || status=$?
import glob
import json
import os
import sys

out, timing_runs = sys.argv[1], int(sys.argv[2])
PLATFORMS = ("Linux", "Wine")

# ---- the results ----------------------------------------------------------
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
native, counters = {}, {}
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

def timing_run(platform, run):
    path = os.path.join(out, f"timings-{platform.lower()}-{run}.json")
    return json.load(open(path)) if os.path.exists(path) else {}

# Each platform's runs of the timing program; the first gives every ratio.
timing = {p: [timing_run(p, r) for r in range(1, timing_runs + 1)] for p in PLATFORMS}

def timed(key, section="nanoseconds", run=0):
    """A figure of the timing program per platform, from one run."""
    return {p: timing[p][run].get(section, {}).get(key) for p in PLATFORMS}

def linux_only(value):
    return {"Linux": value, "Wine": None}

def find(prefix):
    return next((v for k, v in native.items() if k.startswith(prefix)), None)

# ---- the report format: one place ----------------------------------------
rows, missing = [], []

def group(title):
    rows.append((title, None, None, ""))

def figure(label, values, unit="ns", per=1):
    def show(v):
        return None if v is None else (f"{v / per:,.1f} ns" if unit == "ns" else f"{v:,.0f} B" if unit == "B" else f"{v:,.2f}{unit}")
    rows.append((f"  {label}", show(values["Linux"]), show(values["Wine"]), ""))
    return values

def ratio(a_name, a, b_name, b, target=None, note=""):
    """a / b per platform, both sides named; with a target, a verdict for every platform measured."""
    values = {p: a[p] / b[p] if a[p] is not None and b[p] else None for p in PLATFORMS}
    verdicts = []
    if target is not None:
        verdicts = [f"{p} {'met' if values[p] <= target else 'missed'}" for p in PLATFORMS if values[p] is not None]
        note = f"target <= {target:.2f}: " + ", ".join(verdicts) + (f"; {note}" if note else "")
    rows.append((f"  {a_name} / {b_name}", *(None if v is None else f"{v:.2f}" for v in values.values()), note))
    return values

def difference(label, a, b):
    return figure(label, {p: a[p] - b[p] if a[p] is not None and b[p] is not None else None for p in PLATFORMS})

def print_report():
    width = max(len(r[0]) for r in rows)
    print()
    print(f"{'Figure, or ratio of two figures of one run':<{width}}  {'Linux':>12}  {'Wine':>12}  target and verdict")
    print(f"{'-' * width}  {'-' * 12}  {'-' * 12}  {'-' * 18}")
    for label, linux, wine, note in rows:
        if linux is None and wine is None and not note and not label.startswith("  "):
            print(label)
            continue
        print(f"{label:<{width}}  {linux or '-':>12}  {wine or '-':>12}  {note}")

def expect(label, values, platforms=PLATFORMS):
    missing.extend(f"{label} ({p})" for p in platforms if values[p] is None)
    return values

# ---- the figure groups ----------------------------------------------------
def floors():
    group("Platform floor (timing program)")
    call = expect("floor call", figure("one system call waking nobody (Linux futex wake; Wine SetEvent, one server call)",
                                       timed("floor/call")))
    ping = expect("floor ping-pong", figure("cross-thread wake there and back (Linux eventfds; Wine events)",
                                            timed("floor/pingpong")))
    return call, ping

def one_thread(call):
    group("One thread: post + dispatch, no wake (timing program)")
    bare = expect("one-thread bare", figure("bare: PostMessageA, PeekMessageA, DispatchMessageA to a procedure that returns",
                                            timed("onethread/raw")))
    native_rd = expect("one-thread native raw data", figure("raw data (64 B) -> native pen observer", timed("onethread/native/rawdata")))
    dotnet_rd = expect("one-thread .NET raw data", figure("raw data (64 B) -> PenManager.RawDataReceived", timed("onethread/dotnet/rawdata")))
    ratio("raw data -> .NET handler", dotnet_rd, "bare post + dispatch", bare, 4.0)
    ratio("raw data -> native observer", native_rd, "bare post + dispatch", bare)
    ratio("raw data -> .NET handler", dotnet_rd, "raw data -> native observer", native_rd)
    own = difference("component and library per raw-data event (.NET handler - bare)", dotnet_rd, bare)
    ratio("that work", own, "one system call (floor)", call)

def cross_thread(ping):
    group("Across threads (timing program, medians per message)")
    kinds = (("reconnect", "reconnect"), ("disconnect", "disconnect"), ("rawdata", "raw data"))
    for mode, mode_label in (("single", "one at a time"), ("streamed", "streamed")):
        bare = expect(f"bare {mode}", figure(f"bare post -> get -> dispatch, {mode_label}", timed(f"raw/{mode}")))
        if mode == "single":
            ratio(f"bare, {mode_label}", bare, "cross-thread ping-pong (floor)", ping)
        for kind, name in kinds:
            n = expect(f"native {kind} {mode}", figure(f"{name} -> native handler, {mode_label}", timed(f"native/{kind}/{mode}")))
            d = expect(f".NET {kind} {mode}", figure(f"{name} -> .NET handler, {mode_label}", timed(f"dotnet/{kind}/{mode}")))
            single = mode == "single"
            ratio(f"{name} -> .NET handler, {mode_label}", d, f"bare, {mode_label}", bare, 1.2 if single else None)
            ratio(f"{name} -> native handler, {mode_label}", n, f"bare, {mode_label}", bare)
            ratio(f"{name} -> .NET handler, {mode_label}", d, "native handler", n)

def loops():
    group("Dispatch loops, the bare road (timing program)")
    for mode, mode_label in (("single", "one at a time"), ("streamed", "streamed")):
        native_loop = expect(f"GetMessageA loop {mode}", figure(f"native GetMessageA loop, {mode_label}", timed(f"loop/getmessage/{mode}")))
        console = expect(f"MessageLoop {mode}", figure(f"MessageLoop.Run (console loop), {mode_label}", timed(f"loop/messageloop/{mode}")))
        ratio(f"MessageLoop.Run, {mode_label}", console, "GetMessageA loop", native_loop, 1.1)

def stability():
    group(f"Streamed figures over {timing_runs} runs of the timing program (slowest / fastest)")
    for key, label in (("raw/streamed", "bare"), ("native/rawdata/streamed", "raw data -> native handler"),
                       ("dotnet/rawdata/streamed", "raw data -> .NET handler"),
                       ("dotnet/reconnect/streamed", "reconnect -> .NET handler"),
                       ("dotnet/disconnect/streamed", "disconnect -> .NET handler")):
        runs = {p: [r.get("nanoseconds", {}).get(key) for r in timing[p]] for p in PLATFORMS}
        slowest = {p: max(v) if None not in v else None for p, v in runs.items()}
        fastest = {p: min(v) if None not in v else None for p, v in runs.items()}
        expect(f"stability {key}", slowest)
        ratio(f"{label}, slowest run", slowest, "fastest run", fastest, 1.3)

def getters():
    group("QelPen getters against their entry called directly, taking turns (timing program)")
    for member, entry, kind in (("BatteryLevel", "QelNet_PenBatteryLevel", "both with the GC transition"),
                                ("Id", "QelNet_PenIdNumber", "both with the GC transition"),
                                ("IsConnected", "QelNet_IsPenConnected", "both without the GC transition")):
        m = expect(f"getter {member}", figure(f"QelPen.{member}", timed(f"{member}/member", "getters")))
        d = expect(f"getter {member} direct", figure(f"{entry} through a function pointer", timed(f"{member}/direct", "getters")))
        # The median of the repetitions' own ratios, each of two neighbouring blocks.
        values = timed(f"{member}/ratio", "getters")
        ratio(f"QelPen.{member}", {p: values[p] for p in PLATFORMS}, f"{entry} direct", {p: 1.0 for p in PLATFORMS}, 1.2, kind)

def native_benchmarks():
    group("Native layer (Google Benchmark, Linux)")
    bare = expect("BM_BarePostAndDispatch", figure("bare: post, peek and dispatch to a procedure that returns",
                                                   linux_only(native.get("BM_BarePostAndDispatch"))), ("Linux",))
    event = expect("BM_PenEventEndToEnd", figure("pen event: library post -> notifier -> CPen handler",
                                                 linux_only(native.get("BM_PenEventEndToEnd"))), ("Linux",))
    ratio("pen event, post to handler", event, "bare post and dispatch", bare)
    through = expect("BM_GetterThroughPen", figure("getter through CPen", linux_only(native.get("BM_GetterThroughPen"))), ("Linux",))
    direct = figure("the same library call, direct", linux_only(native.get("BM_GetterDirect")))
    ratio("getter through CPen", through, "direct library call", direct, 1.2)
    one = expect("BM_RoundTripOneThread", figure("messaging: post + dispatch, one thread",
                                                 linux_only(find("BM_RoundTripOneThread/filtered:0"))), ("Linux",))
    ratio("messaging post + dispatch, one thread", one, "locked std::deque floor", linux_only(native.get("BM_FloorRoundTripOneThread")))
    across = figure("messaging: post + dispatch, across threads", linux_only(find("BM_RoundTripAcrossThreads")))
    ratio("messaging post + dispatch, across threads", across, "locked std::deque floor",
          linux_only(find("BM_FloorRoundTripAcrossThreads")))
    f10k, f100k = find("BM_Flush/n:10000/freshlyPosted:0"), find("BM_Flush/n:100000/freshlyPosted:0")
    figure("filtered flush, per message (100k queued)", linux_only(f100k), per=100_000)
    ratio("flush per message at 100k", linux_only(f100k and f100k / 100_000), "at 10k", linux_only(f10k and f10k / 10_000),
          note="1.0 = linear")
    figure("post to OnEvent", linux_only(native.get("BM_PostToOnEvent")))
    u10k, u100k = find("BM_UnregisterFlush/queued:10000/mixed:1"), find("BM_UnregisterFlush/queued:100000/mixed:1")
    figure("unregister flush, per message (100k mixed)", linux_only(u100k), per=100_000)
    ratio("unregister flush per message at 100k", linux_only(u100k and u100k / 100_000), "at 10k",
          linux_only(u10k and u10k / 10_000), note="1.0 = linear")

def dotnet_benchmarks():
    group("Public class and QelPen against their native entries (BenchmarkDotNet, Linux)")
    for public, direct, label, note in (
            ("IsConnectedPublic", "IsConnectedDirect", "QelNet.IsConnected", "both without the GC transition"),
            ("GetFirstConnectedPenParamsPublic", "GetFirstConnectedPenParamsDirect", "QelNet.GetFirstConnectedPenParams", ""),
            ("BatteryLevel", "BatteryLevelDirect", "QelPen.BatteryLevel", "both with the GC transition"),
            ("Id", "IdDirect", "QelPen.Id", "both with the GC transition"),
            ("IsConnected", "IsConnectedDirect", "QelPen.IsConnected", "both without the GC transition")):
        a = expect(label, figure(label, linux_only(managed.get(public))), ("Linux",))
        b = figure(f"{label}'s native entries, direct", linux_only(managed.get(direct)))
        target = 1.2 if label.startswith("QelPen.") else None
        ratio(label, a, "its native entries, direct", b, target, note)

def library_at_scale():
    # The same scenario at a larger scale must cost the simulated library in proportion.
    group("Simulated library at scale (Google Benchmark, Linux, medians of 7)")
    add10k, add1k = find("BM_AddPens/pens:10000/rounds:1/"), find("BM_AddPens/pens:1000/rounds:10/")
    expect("BM_AddPens", figure("add 10,000 pens into one library", linux_only(add10k)), ("Linux",))
    figure("add 1,000 pens into each of 10 fresh libraries", linux_only(add1k))
    ratio("add 10,000 pens", linux_only(add10k), "10 x add 1,000", linux_only(add1k), 1.5)
    post10, post10k = find("BM_PostToOnePen/pens:10/"), find("BM_PostToOnePen/pens:10000/")
    expect("BM_PostToOnePen", figure("post to one pen among 10,000, taken and closed", linux_only(post10k)), ("Linux",))
    figure("post to one pen among 10, taken and closed", linux_only(post10))
    ratio("post among 10,000 pens", linux_only(post10k), "among 10", linux_only(post10), 1.5)

def many_pens():
    group("With many pens: 10,000 against 10, 1,000 for announcing (BenchmarkDotNet, Linux)")
    def per_pens(method, pens):
        value = managed.get(f"{method}/Pens={pens}")
        return value / pens if value is not None and method == "EveryIndexOfPens" else value
    for label, method in (("QelNet.IsConnected", "IsConnectedOfPens"),
                          ("QelNet.GetFirstConnectedPenParams", "FirstConnectedPenOfPens"),
                          ("PenManager.Pens[i], per index", "EveryIndexOfPens"),
                          ("a raw data event to the manager's handler", "RawDataEventAmongPens")):
        few = figure(f"{label}, 10 pens", linux_only(per_pens(method, 10)))
        many = expect(label, figure(f"{label}, 10,000 pens", linux_only(per_pens(method, 10_000))), ("Linux",))
        ratio(f"{label} at 10,000 pens", many, "at 10", few, 1.5)
    # The same event, posted before the clock starts, so that only the dispatch is timed (1,000 a run).
    few, many = (managed.get(f"DispatchRawDataEvents/Pens={pens}") for pens in (10, 10_000))
    few = figure("a raw data event dispatched to the handler (component side), 10 pens", linux_only(few and few / 1_000))
    many = figure("the same, 10,000 pens", linux_only(many and many / 1_000))
    ratio("dispatch at 10,000 pens", many, "at 10", few, 1.5)
    thousand = managed.get("DispatchAnnouncements/Pens=1000")
    figure("announcing 1,000 pens (component side)", linux_only(thousand))
    ten_thousand = figure("announcing 10,000 pens (component side)", linux_only(managed.get("DispatchAnnouncements/Pens=10000")))
    ratio("announcing 10,000", ten_thousand, "10 x announcing 1,000", linux_only(thousand and thousand * 10), 1.5)

def memory():
    group("Memory per tracked pen (1000 pens)")
    figure("native: observed component and the library's pen (arena + mapped blocks)",
           linux_only(counters.get("bytes_per_tracked_pen")), "B")
    figure("  of which the simulated library's own pen", linux_only(counters.get("library_bytes_per_pen")), "B")
    figure("  of which tracking (component objects, tracking handles)", linux_only(counters.get("tracking_bytes_per_pen")), "B")
    expect("managed allocated", figure("managed, allocated while announced and tracked", timed("allocated", "managedBytesPerPen"), "B"))
    expect("managed retained", figure("managed, retained while the manager lives", timed("retained", "managedBytesPerPen"), "B"))
    group("Managed memory per event (timing program; the handlers allocate nothing)")
    expect("allocated per raw-data event", figure("raw data (64 B) -> PenManager.RawDataReceived, one thread, allocated",
                                                  timed("onethread/dotnet/rawdata", "managedBytesPerEvent"), "B"))
    figure("the same across threads, one at a time, allocated", timed("dotnet/rawdata/single", "managedBytesPerEvent"), "B")

call, ping = floors()
one_thread(call)
cross_thread(ping)
loops()
stability()
getters()
native_benchmarks()
dotnet_benchmarks()
library_at_scale()
many_pens()
memory()
print_report()

calls = os.path.join(out, "calls-wine.txt")
print()
print(open(calls).read().rstrip() if os.path.exists(calls) else "system call counts missing")
if missing:
    print("missing results: " + ", ".join(missing), file=sys.stderr)
    sys.exit(1)
EOF
echo '```' >>"$report"
exit "$status"
