using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using BenchmarkDotNet.Attributes;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Benchmarks;

/// <summary>
/// Members of a <see cref="QelPen"/> against the same native entry called through a function
/// pointer taken from the component's native half, on the same native pen: the ratio is what
/// the member adds (thread and disposal check, status translation, the import's stub).
/// </summary>
[GroupBenchmarksBy(BenchmarkDotNet.Configs.BenchmarkLogicalGroupRule.ByCategory)]
[CategoriesColumn]
public unsafe class PenBenchmarks
{
    private PenManager m_manager = null!;
    private QelPen m_pen = null!;
    private nint m_native;
    private delegate* unmanaged<nint, ushort*, int*, int> m_batteryLevel;
    private delegate* unmanaged<nint, ulong*, int*, int> m_idNumber;
    // Called as the member's import calls it: the entry never calls the library, so both skip
    // the GC transition, and the ratio compares calls of one kind.
    private delegate* unmanaged[SuppressGCTransition]<nint, byte*, int*, int> m_isConnected;

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(0x1234, "bench");
        m_manager = new PenManager();
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        m_pen = m_manager.Pens[0];
        m_native = NativePen(m_pen);
        // The library the component's own imports were bound to, through its resolver.
        nint library = NativeLibrary.Load("QelcoreNative", typeof(PenManager).Assembly, null);
        m_batteryLevel = (delegate* unmanaged<nint, ushort*, int*, int>)NativeLibrary.GetExport(library, "QelNet_PenBatteryLevel");
        m_idNumber = (delegate* unmanaged<nint, ulong*, int*, int>)NativeLibrary.GetExport(library, "QelNet_PenIdNumber");
        m_isConnected = (delegate* unmanaged[SuppressGCTransition]<nint, byte*, int*, int>)NativeLibrary.GetExport(library, "QelNet_IsPenConnected");
        if (BatteryLevelDirect() != m_pen.BatteryLevel || IdDirect() != m_pen.Id || !IsConnectedDirect())
        {
            throw new InvalidOperationException("the direct entries read another pen than the member: the benchmark would compare nothing");
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        m_manager.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("BatteryLevel")]
    public ushort BatteryLevelDirect()
    {
        ushort value = 0;
        int code = 0;
        Check(m_batteryLevel(m_native, &value, &code));
        return value;
    }

    [Benchmark]
    [BenchmarkCategory("BatteryLevel")]
    public ushort BatteryLevel() => m_pen.BatteryLevel;

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("Id")]
    public ulong IdDirect()
    {
        ulong value = 0;
        int code = 0;
        Check(m_idNumber(m_native, &value, &code));
        return value;
    }

    [Benchmark]
    [BenchmarkCategory("Id")]
    public ulong Id() => m_pen.Id;

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("IsConnected")]
    public bool IsConnectedDirect()
    {
        byte value = 0;
        int code = 0;
        Check(m_isConnected(m_native, &value, &code));
        return value != 0;
    }

    [Benchmark]
    [BenchmarkCategory("IsConnected")]
    public bool IsConnected() => m_pen.IsConnected;

    // The native pen behind the member, read without reflection.
    [UnsafeAccessor(UnsafeAccessorKind.Field, Name = "m_pen")]
    private static extern ref readonly nint NativePenOf(QelPen pen);

    private static nint NativePen(QelPen pen) => NativePenOf(pen);

    // The status test that every member makes, so that both sides do the same work.
    private static void Check(int status)
    {
        if (status != 0)
        {
            throw new InvalidOperationException($"native entry failed with status {status}");
        }
    }
}
