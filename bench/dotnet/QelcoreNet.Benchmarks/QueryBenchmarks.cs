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
    private nint m_notifier;
    private nint m_manager;

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(0x1234, "bench");
        m_qel = new QelNet();
        int created, code;
        nint notifier, manager;
        NativeMethods.QelNet_NotifierCreate(&notifier, &created, &code);
        NativeMethods.QelNet_ManagerCreate(notifier, &manager, &code);
        NativeMethods.QelNet_ManagerPopulate(manager, &code);
        (m_notifier, m_manager) = (notifier, manager);
        while (MessageLoop.DispatchPending() > 0)
        {
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        int code;
        NativeMethods.QelNet_ManagerDelete(m_manager, &code);
        NativeMethods.QelNet_NotifierDestroy(m_notifier, &code);
        NativeMethods.QelNet_NotifierDelete(m_notifier, &code);
        m_qel.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark(Baseline = true)]
    [BenchmarkCategory("IsConnected")]
    public bool IsConnectedDirect()
    {
        uint count;
        int code;
        NativeMethods.QelNet_ConnectedPens(m_manager, &count, &code);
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
        NativeMethods.QelNet_FirstConnectedPen(m_manager, &pen, &code);
        NativeMethods.QelNet_PenIdNumber(pen, &id, &code);
        string penId = unchecked((long)id).ToString("x16", CultureInfo.InvariantCulture);
        NativeMethods.QelNet_PenBatteryRemainingCapacity(pen, &battery, &code);
        NativeMethods.QelNet_PenStrokesMemoryFree(pen, &free, &code);
        NativeMethods.QelNet_PenStrokesMemoryUsed(pen, &used, &code);
        NativeMethods.QelNet_PenAutoPowerOffDelay(pen, &powerOff, &code);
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
}
