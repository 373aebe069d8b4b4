using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text.Json;
using System.Threading;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Timings;

// Times the cross-thread notification road on the system it runs on (under
// Wine, Windows' own USER32): the bare post, get and dispatch round trip, a pen
// event from the library's post to the component's native handler, and the
// same to a handler field of the public class; for raw data (64 bytes), to the
// native pen observer and to a PenManager's handler, each reading every byte.
// Every road runs one message at a time (from the post until the handler has
// returned) and streamed (backlogs of 256 posted while the receiver waits,
// then dispatched, timed: the receiving thread's work per message from a full
// queue, no wake and no lock shared with the poster meanwhile; 256 fits the
// blocks that the simulated library keeps for reuse); the bare road also
// through the native GetMessageA loop and through MessageLoop's console loop
// (loop/...; streamed, the whole count one backlog, the loop entered once).
// On one thread, with no wake between post and dispatch (onethread/...): the
// bare post, peek and dispatch, and raw data to the native
// and to the .NET handler. And the platform's floors (floor/call: one system
// call that wakes nobody; floor/pingpong: a wake there and back between two
// threads). The roads take turns within each repetition; the
// first repetition warms up and is not kept; the medians are printed, and
// written as JSON with --json FILE. --road KEY (repeatable, e.g. raw/single or
// dotnet/disconnect/streamed) runs only those roads, for counting the system
// calls of one road at a time. A whole run (or --road getters) then times a
// QelPen's getters against their entries called directly (ns per call, taking
// turns), and a whole run last measures
// the managed memory of a PenManager's tracked pens (allocated while they are
// announced, and retained). Every .NET road also gives the managed bytes that
// the dispatching thread allocated per event (managedBytesPerEvent): the
// component's, as the handlers allocate nothing.
//   QelcoreNet.EventTimings [--count N] [--repetitions N] [--json FILE] [--road KEY]...
public static unsafe class Program
{
    private const ulong PenId = 0x00a1b2c3d4e5f6b8;
    private const int MemoryPens = 1000;
    private const int GetterCalls = 50_000;

    private static readonly (string Name, uint InFlight)[] s_modes = [("single", 1), ("streamed", 256)];
    private static readonly (string Name, int Kind)[] s_kinds =
        [("reconnect", NativeMethods.Reconnect), ("disconnect", NativeMethods.Disconnect), ("rawdata", NativeMethods.RawData)];

    public static int Main(string[] args)
    {
        uint count = 5_000;
        int repetitions = 7;
        string? json = null;
        var roads = new HashSet<string>();
        if (args.Length % 2 != 0)
        {
            return Usage();
        }
        for (int i = 0; i < args.Length; i += 2)
        {
            string value = args[i + 1];
            bool valid = args[i] switch
            {
                "--count" => uint.TryParse(value, out count) && count > 0,
                "--repetitions" => int.TryParse(value, out repetitions) && repetitions > 0,
                "--json" => (json = value).Length > 0,
                "--road" => roads.Add(value),
                _ => false,
            };
            if (!valid)
            {
                return Usage();
            }
        }

        var samples = new Dictionary<string, List<double>>();
        var libraryCalls = new Dictionary<string, double>();
        var allocated = new Dictionary<string, double>();
        bool Runs(string road) => roads.Count == 0 || roads.Contains(road);
        for (int repetition = 0; repetition <= repetitions; repetition++)
        {
            foreach ((string mode, uint inFlight) in s_modes)
            {
                if (Runs($"raw/{mode}"))
                {
                    Keep(samples, repetition, $"raw/{mode}", RawRoundTrip(count, inFlight));
                }
                foreach ((string kind, int code) in s_kinds)
                {
                    if (Runs($"native/{kind}/{mode}"))
                    {
                        (double native, libraryCalls[$"native/{kind}"]) = NativeHandler(code, count, inFlight);
                        Keep(samples, repetition, $"native/{kind}/{mode}", native);
                    }
                    if (Runs($"dotnet/{kind}/{mode}"))
                    {
                        (double managed, libraryCalls[$"dotnet/{kind}"], allocated[$"dotnet/{kind}/{mode}"]) =
                            ManagedHandler(code, count, (penId, penKind) => PenEvents(penId, penKind, count, inFlight));
                        Keep(samples, repetition, $"dotnet/{kind}/{mode}", managed);
                    }
                }
                // The bare road dispatched by the native loop and by MessageLoop's console loop;
                // streamed, all of it one backlog, so that entering the loop is not what is timed.
                uint loopInFlight = inFlight == 1 ? 1 : count;
                if (Runs($"loop/getmessage/{mode}"))
                {
                    Keep(samples, repetition, $"loop/getmessage/{mode}", Through(count, loopInFlight, NativeMethods.GetMessageLoop()));
                }
                if (Runs($"loop/messageloop/{mode}"))
                {
                    Keep(samples, repetition, $"loop/messageloop/{mode}", Through(count, loopInFlight, &RunMessageLoop));
                }
            }
            // One thread: the work per event with no wake between post and dispatch.
            if (Runs("onethread/raw"))
            {
                Keep(samples, repetition, "onethread/raw", OneThreadRoundTrip(count));
            }
            if (Runs("onethread/native/rawdata"))
            {
                (double native, libraryCalls["onethread/native/rawdata"]) = OneThreadNativeHandler(NativeMethods.RawData, count);
                Keep(samples, repetition, "onethread/native/rawdata", native);
            }
            if (Runs("onethread/dotnet/rawdata"))
            {
                (double managed, libraryCalls["onethread/dotnet/rawdata"], allocated["onethread/dotnet/rawdata"]) =
                    ManagedHandler(NativeMethods.RawData, count, (penId, penKind) => OneThreadPenEvents(penId, penKind, count));
                Keep(samples, repetition, "onethread/dotnet/rawdata", managed);
            }
            if (Runs("floor"))
            {
                (double call, double pingPong) = Floors(count);
                Keep(samples, repetition, "floor/call", call);
                Keep(samples, repetition, "floor/pingpong", pingPong);
            }
        }

        var medians = samples.ToDictionary(s => s.Key, s => Median(s.Value));
        Print(medians, libraryCalls, count, repetitions);
        foreach ((string road, double bytes) in allocated.OrderBy(a => a.Key, StringComparer.Ordinal))
        {
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "managed bytes allocated per event, {0}: {1:F1}", road, bytes));
        }
        // Only in a whole run: a run of chosen roads counts their system calls.
        Dictionary<string, double> getters = [];
        var memory = new Dictionary<string, double>();
        if (Runs("getters"))
        {
            getters = GetterTimings.Measure(GetterCalls, repetitions * 3);
            foreach ((string name, double value) in getters)
            {
                Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "Pen getter {0}: {1:F2}", name, value));
            }
        }
        if (roads.Count == 0)
        {
            (memory["allocated"], memory["retained"]) = ManagedMemory.PerPen(MemoryPens);
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture,
                "managed bytes per tracked pen of a PenManager ({0} pens): {1:F1} allocated, {2:F1} retained",
                MemoryPens, memory["allocated"], memory["retained"]));
        }
        if (json is not null)
        {
            var document = new Dictionary<string, object>
            {
                ["platform"] = RuntimeInformation.OSDescription,
                ["count"] = count,
                ["repetitions"] = repetitions,
                ["nanoseconds"] = medians,
                ["libraryCalls"] = libraryCalls,
                ["managedBytesPerEvent"] = allocated,
                ["getters"] = getters,
                ["managedBytesPerPen"] = memory,
            };
            File.WriteAllText(json, JsonSerializer.Serialize(document));
        }
        return 0;
    }

    private static int Usage()
    {
        Console.Error.WriteLine("usage: QelcoreNet.EventTimings [--count N] [--repetitions N] [--json FILE] [--road KEY]...");
        return 2;
    }

    private static unsafe double RawRoundTrip(uint count, uint inFlight)
    {
        double nanoseconds;
        NativeMethods.Check(NativeMethods.QelTimings_RawRoundTrip(count, inFlight, &nanoseconds), "the bare round trip");
        return nanoseconds;
    }

    private static unsafe (double, double) NativeHandler(int kind, uint count, uint inFlight)
    {
        double nanoseconds, calls;
        NativeMethods.Check(NativeMethods.QelTimings_NativePenEvents(kind, count, inFlight, &nanoseconds, &calls),
            "the native handler's road");
        return (nanoseconds, calls);
    }

    private static unsafe double OneThreadRoundTrip(uint count)
    {
        double nanoseconds;
        NativeMethods.Check(NativeMethods.QelTimings_OneThreadRoundTrip(count, &nanoseconds), "the bare round trip on one thread");
        return nanoseconds;
    }

    private static unsafe (double, double) OneThreadNativeHandler(int kind, uint count)
    {
        double nanoseconds, calls;
        NativeMethods.Check(NativeMethods.QelTimings_OneThreadNativePenEvents(kind, count, &nanoseconds, &calls),
            "the native handler's road on one thread");
        return (nanoseconds, calls);
    }

    private static unsafe (double, double) PenEvents(ulong penId, int kind, uint count, uint inFlight)
    {
        double nanoseconds, calls;
        NativeMethods.Check(NativeMethods.QelTimings_PenEvents(penId, kind, count, inFlight, &nanoseconds, &calls),
            "the .NET handler's road");
        return (nanoseconds, calls);
    }

    private static unsafe (double, double) OneThreadPenEvents(ulong penId, int kind, uint count)
    {
        double nanoseconds, calls;
        NativeMethods.Check(NativeMethods.QelTimings_OneThreadPenEvents(penId, kind, count, &nanoseconds, &calls),
            "the .NET handler's road on one thread");
        return (nanoseconds, calls);
    }

    private static unsafe double Through(uint count, uint inFlight, delegate* unmanaged<int> loop)
    {
        double nanoseconds;
        NativeMethods.Check(NativeMethods.QelTimings_RawRoundTripThrough(count, inFlight, loop, &nanoseconds),
            "the bare round trip through a loop");
        return nanoseconds;
    }

    // MessageLoop's console loop, called from the harness: it dispatches until the harness's
    // window posts WM_QUIT after the last message. Nothing may unwind into native frames.
    [UnmanagedCallersOnly]
    private static int RunMessageLoop()
    {
        try
        {
            MessageLoop.Run(CancellationToken.None);
            return 0;
        }
        catch (Exception exception)
        {
            Console.Error.WriteLine(exception);
            return -7; // QELTIMINGS_E_UNEXPECTED
        }
    }

    private static unsafe (double, double) Floors(uint count)
    {
        double call, pingPong;
        NativeMethods.Check(NativeMethods.QelTimings_Floors(count, &call, &pingPong), "the platform's floors");
        return (call, pingPong);
    }

    // A connection event reaches a handler field of the public class; raw data reaches a
    // PenManager's RawDataReceived, whose handler reads every byte. Also the managed bytes that
    // the road allocated per event on this thread, which dispatches every event.
    private static (double, double, double) ManagedHandler(int kind, uint count, Func<ulong, int, (double, double)> road)
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(PenId, "Timing pen");
        int handled = 0;
        long byteSum = 0;
        double nanoseconds, calls, bytesPerEvent;
        IDisposable receiver;
        Func<bool> connected;
        if (kind == NativeMethods.RawData)
        {
            var manager = new PenManager();
            manager.RawDataReceived += (_, e) =>
            {
                handled++;
                foreach (byte value in e.Data.Span)
                {
                    byteSum += value;
                }
            };
            (receiver, connected) = (manager, () => manager.Pens.Count == 1 && manager.Pens[0].IsConnected);
        }
        else
        {
            var pens = new QelNet();
            pens.m_onPenReconnect = () => handled++;
            pens.m_onPenDisconnect = () => handled++;
            (receiver, connected) = (pens, pens.IsConnected);
        }
        using (receiver)
        {
            while (MessageLoop.DispatchPending() > 0)
            {
            }
            if (!connected())
            {
                throw new InvalidOperationException("the simulated pen was not announced");
            }
            long before = GC.GetAllocatedBytesForCurrentThread();
            (nanoseconds, calls) = road(PenId, kind);
            bytesPerEvent = (double)(GC.GetAllocatedBytesForCurrentThread() - before) / count;
        }
        if (handled != count)
        {
            throw new InvalidOperationException($"{handled} of {count} events reached the .NET handler");
        }
        if (kind == NativeMethods.RawData && byteSum != NativeMethods.RawDataSum * count)
        {
            throw new InvalidOperationException("the .NET handler did not get every byte of the raw data");
        }
        if (SimulatedLibrary.OpenHandles != 0)
        {
            throw new InvalidOperationException($"{SimulatedLibrary.OpenHandles} library handles left open");
        }
        SimulatedLibrary.Reset();
        return (nanoseconds, calls, bytesPerEvent);
    }

    private static void Keep(Dictionary<string, List<double>> samples, int repetition, string name, double value)
    {
        if (repetition == 0)
        {
            return; // the warm-up
        }
        if (!samples.TryGetValue(name, out List<double>? list))
        {
            samples[name] = list = [];
        }
        list.Add(value);
    }

    internal static double Median(List<double> values)
    {
        double[] sorted = [.. values.Order()];
        int middle = sorted.Length / 2;
        return sorted.Length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    private static void Print(Dictionary<string, double> medians, Dictionary<string, double> libraryCalls, uint count,
        int repetitions)
    {
        CultureInfo invariant = CultureInfo.InvariantCulture;
        Console.WriteLine($"{RuntimeInformation.OSDescription}: medians of {repetitions} repetitions of {count} messages, ns per message");
        Console.WriteLine($"{"road",-32} {"one at a time",14} {"streamed",14}");
        string Figure(string key, string format) =>
            medians.TryGetValue(key, out double value) ? value.ToString(format, invariant) : "-";
        string Share(string key, string mode) =>
            medians.TryGetValue($"{key}/{mode}", out double value) && medians.TryGetValue($"raw/{mode}", out double raw)
                ? (value / raw).ToString("F2", invariant)
                : "-";
        void Row(string label, string key) =>
            Console.WriteLine($"{label,-32} {Figure(key + "/single", "N0"),14} {Figure(key + "/streamed", "N0"),14}");
        void Ratio(string label, string key) =>
            Console.WriteLine($"{label,-32} {Share(key, "single"),14} {Share(key, "streamed"),14}");
        Row("post -> get -> dispatch (bare)", "raw");
        foreach ((string kind, _) in s_kinds)
        {
            Row($"{kind} -> native handler", $"native/{kind}");
            Row($"{kind} -> .NET handler", $"dotnet/{kind}");
        }
        foreach ((string kind, _) in s_kinds)
        {
            Ratio($"{kind} native / bare", $"native/{kind}");
            Ratio($"{kind} .NET / bare", $"dotnet/{kind}");
        }
        string Against(string kind, string mode) =>
            medians.TryGetValue($"dotnet/{kind}/{mode}", out double managed) &&
            medians.TryGetValue($"native/{kind}/{mode}", out double native)
                ? (managed / native).ToString("F2", invariant)
                : "-";
        foreach ((string kind, _) in s_kinds)
        {
            Console.WriteLine($"{kind + " .NET / native",-32} {Against(kind, "single"),14} {Against(kind, "streamed"),14}");
        }
        Row("bare, native GetMessageA loop", "loop/getmessage");
        Row("bare, MessageLoop console loop", "loop/messageloop");
        foreach (string key in new[] { "onethread/raw", "onethread/native/rawdata", "onethread/dotnet/rawdata", "floor/call", "floor/pingpong" })
        {
            Console.WriteLine($"{key,-32} {Figure(key, "N1"),14}");
        }
        foreach ((string road, double calls) in libraryCalls.OrderBy(c => c.Key, StringComparer.Ordinal))
        {
            Console.WriteLine(string.Format(invariant, "library calls per event, {0}: {1:F1}", road, calls));
        }
    }
}
