using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Timings;

/// <summary>
/// Members of a <see cref="QelPen"/> against the same native entry called through a function
/// pointer taken from the component's native half, on the same native pen. The two take turns
/// in blocks, so that a busy machine slows both alike; the ratio is the median of the
/// repetitions' own ratios.
/// </summary>
internal static unsafe class GetterTimings
{
    private const ulong PenId = 0x00a1b2c3d4e5f6c9;
    private static readonly TimeSpan s_warmUp = TimeSpan.FromSeconds(1);

    private static delegate* unmanaged<nint, ushort*, int*, int> s_batteryLevel;
    private static delegate* unmanaged<nint, ulong*, int*, int> s_idNumber;
    // Called as the member's import calls it: the entry never calls the library, so both skip
    // the GC transition, and the ratio compares calls of one kind.
    private static delegate* unmanaged[SuppressGCTransition]<nint, byte*, int*, int> s_isConnected;
    private static ulong s_sink;

    // One member and its entry; a struct, so that each loop is compiled for it alone. Both
    // are calls of their own, as from an application's code: an entry called inline in the
    // loop would set up its native call frame once for the whole loop.
    private interface IGetter
    {
        static abstract string Name { get; }
        static abstract ulong Member(QelPen pen);
        static abstract ulong Direct(nint pen);
    }

    private readonly struct BatteryLevel : IGetter
    {
        public static string Name => "BatteryLevel";
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Member(QelPen pen) => pen.BatteryLevel;
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Direct(nint pen)
        {
            ushort value = 0;
            int code = 0;
            Check(s_batteryLevel(pen, &value, &code));
            return value;
        }
    }

    private readonly struct Id : IGetter
    {
        public static string Name => "Id";
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Member(QelPen pen) => pen.Id;
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Direct(nint pen)
        {
            ulong value = 0;
            int code = 0;
            Check(s_idNumber(pen, &value, &code));
            return value;
        }
    }

    private readonly struct IsConnected : IGetter
    {
        public static string Name => "IsConnected";
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Member(QelPen pen) => pen.IsConnected ? 1u : 0u;
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static ulong Direct(nint pen)
        {
            byte value = 0;
            int code = 0;
            Check(s_isConnected(pen, &value, &code));
            return value;
        }
    }

    /// <summary>ns per call of each member ("Id/member"), of its entry ("Id/direct"), and their ratio ("Id/ratio").</summary>
    internal static Dictionary<string, double> Measure(int calls, int repetitions)
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(PenId, "Getter pen");
        var figures = new Dictionary<string, double>();
        using (var manager = new PenManager())
        {
            while (MessageLoop.DispatchPending() > 0)
            {
            }
            QelPen pen = manager.Pens.Single();
            nint native = NativePenOf(pen);
            // The library the component's own imports were bound to, through its resolver.
            nint library = NativeLibrary.Load("QelcoreNative", typeof(PenManager).Assembly, null);
            s_batteryLevel = (delegate* unmanaged<nint, ushort*, int*, int>)NativeLibrary.GetExport(library, "QelNet_PenBatteryLevel");
            s_idNumber = (delegate* unmanaged<nint, ulong*, int*, int>)NativeLibrary.GetExport(library, "QelNet_PenIdNumber");
            s_isConnected = (delegate* unmanaged[SuppressGCTransition]<nint, byte*, int*, int>)NativeLibrary.GetExport(library, "QelNet_IsPenConnected");
            Take<BatteryLevel>(figures, pen, native, calls, repetitions);
            Take<Id>(figures, pen, native, calls, repetitions);
            Take<IsConnected>(figures, pen, native, calls, repetitions);
        }
        if (SimulatedLibrary.OpenHandles != 0)
        {
            throw new InvalidOperationException($"{SimulatedLibrary.OpenHandles} library handles left open");
        }
        SimulatedLibrary.Reset();
        return figures;
    }

    private static void Take<T>(Dictionary<string, double> figures, QelPen pen, nint native, int calls, int repetitions)
        where T : struct, IGetter
    {
        if (T.Member(pen) != T.Direct(native))
        {
            throw new InvalidOperationException($"{T.Name}: the entry read another value than the member");
        }
        // Both loops and every method below them run often enough, and long enough, for the
        // runtime to compile them fully, as in an application's steady state; code at its
        // first tier calls native code through a slow stub.
        long warming = Stopwatch.GetTimestamp();
        while (Stopwatch.GetElapsedTime(warming) < s_warmUp)
        {
            TimeMember<T>(pen, 1_000);
            TimeDirect<T>(native, 1_000);
        }
        var member = new List<double>();
        var direct = new List<double>();
        var ratios = new List<double>();
        // The first repetition is not kept either; the order alternates.
        for (int repetition = 0; repetition <= repetitions; repetition++)
        {
            double m, d;
            if (repetition % 2 == 0)
            {
                m = TimeMember<T>(pen, calls);
                d = TimeDirect<T>(native, calls);
            }
            else
            {
                d = TimeDirect<T>(native, calls);
                m = TimeMember<T>(pen, calls);
            }
            if (repetition > 0)
            {
                member.Add(m);
                direct.Add(d);
                ratios.Add(m / d);
            }
        }
        figures[$"{T.Name}/member"] = Program.Median(member);
        figures[$"{T.Name}/direct"] = Program.Median(direct);
        figures[$"{T.Name}/ratio"] = Program.Median(ratios);
    }

    private static double TimeMember<T>(QelPen pen, int calls)
        where T : struct, IGetter
    {
        ulong sum = 0;
        long start = Stopwatch.GetTimestamp();
        for (int i = 0; i < calls; i++)
        {
            sum += T.Member(pen);
        }
        return Elapsed(start, calls, sum);
    }

    private static double TimeDirect<T>(nint pen, int calls)
        where T : struct, IGetter
    {
        ulong sum = 0;
        long start = Stopwatch.GetTimestamp();
        for (int i = 0; i < calls; i++)
        {
            sum += T.Direct(pen);
        }
        return Elapsed(start, calls, sum);
    }

    // ns per call; the sum keeps the calls from being dropped.
    private static double Elapsed(long start, int calls, ulong sum)
    {
        double nanoseconds = Stopwatch.GetElapsedTime(start).TotalNanoseconds / calls;
        s_sink += sum;
        return nanoseconds;
    }

    // The native pen behind the member, read without reflection.
    [UnsafeAccessor(UnsafeAccessorKind.Field, Name = "m_pen")]
    private static extern ref readonly nint NativePenOf(QelPen pen);

    private static void Check(int status)
    {
        if (status != 0)
        {
            throw new InvalidOperationException($"native entry failed with status {status}");
        }
    }
}
