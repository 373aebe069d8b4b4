using System;
using System.Globalization;
using BenchmarkDotNet.Attributes;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Benchmarks;

/// <summary>
/// The public queries against the same native entries called directly: the ratio
/// is what the public class adds (checks, status translation, formatting).
/// </summary>
[GroupBenchmarksBy(BenchmarkDotNet.Configs.BenchmarkLogicalGroupRule.ByCategory)]
[CategoriesColumn]
public unsafe class QueryBenchmarks
{
    private QelNet m_qel = null!;
    private ComponentHandle m_component = null!;

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(0x1234, "bench");
        m_qel = new QelNet();
        m_component = NativeProxy.Create(0); // names no instance: nothing here listens for its contained failures
        while (MessageLoop.DispatchPending() > 0)
        {
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        m_component.Release();
        m_qel.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("IsConnected")]
    public bool IsConnectedDirect()
    {
        uint count;
        int code;
        Check(NativeMethods.QelNet_ConnectedPens(m_component, &count, &code));
        return count != 0;
    }

    [Benchmark]
    [BenchmarkCategory("IsConnected")]
    public bool IsConnectedPublic() => m_qel.IsConnected();

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("GetFirstConnectedPenParams")]
    public long GetFirstConnectedPenParamsDirect()
    {
        nint pen;
        int code;
        ulong id;
        byte battery;
        uint free, used;
        ushort powerOff;
        Check(NativeMethods.QelNet_FirstConnectedPen(m_component, &pen, &code));
        Check(NativeMethods.QelNet_PenIdNumber(pen, &id, &code));
        string penId = unchecked((long)id).ToString("x16", CultureInfo.InvariantCulture);
        Check(NativeMethods.QelNet_PenBatteryRemainingCapacity(pen, &battery, &code));
        Check(NativeMethods.QelNet_PenStrokesMemoryFree(pen, &free, &code));
        Check(NativeMethods.QelNet_PenStrokesMemoryUsed(pen, &used, &code));
        Check(NativeMethods.QelNet_PenAutoPowerOffDelay(pen, &powerOff, &code));
        return penId.Length + battery + free + used + powerOff;
    }

    [Benchmark]
    [BenchmarkCategory("GetFirstConnectedPenParams")]
    public long GetFirstConnectedPenParamsPublic()
    {
        string penId = "";
        long battery = 0, free = 0, used = 0, powerOff = 0;
        m_qel.GetFirstConnectedPenParams(ref penId, ref battery, ref free, ref used, ref powerOff);
        return penId.Length + battery + free + used + powerOff;
    }

    // The status test that the public class makes of every entry, so that both sides do the same work.
    private static void Check(int status)
    {
        if (status != 0)
        {
            throw new InvalidOperationException($"native entry failed with status {status}");
        }
    }
}
