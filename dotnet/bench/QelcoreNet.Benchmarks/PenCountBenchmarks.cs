using System;
using BenchmarkDotNet.Attributes;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Benchmarks;

/// <summary>
/// What the number of pens costs: the queries of the public class, a read of every index of
/// <see cref="PenManager.Pens"/> (divided by the pens for the cost of one) and one pen event
/// to its handler, each with 10 and with 10,000 connected pens tracked; bench.sh divides the
/// second by the first. A cost that stops growing with the pens gives 1.
/// </summary>
public class PenCountBenchmarks
{
    private QelNet m_qel = null!;
    private PenManager m_manager = null!;
    private SimulatedPen m_last = null!;
    private int m_rawData;

    [Params(10, 10_000)]
    public int Pens { get; set; }

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        for (int i = 1; i <= Pens; ++i)
        {
            m_last = SimulatedPen.Add((ulong)i, "bench");
        }
        m_qel = new QelNet();
        m_manager = new PenManager();
        m_manager.RawDataReceived += (_, _) => m_rawData++;
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        if (m_manager.Pens.Count != Pens)
        {
            throw new InvalidOperationException("the pens were not all tracked: the benchmark would measure fewer");
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        m_manager.Dispose();
        m_qel.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark]
    public bool IsConnectedOfPens() => m_qel.IsConnected();

    [Benchmark]
    public bool FirstConnectedPenOfPens()
    {
        string id = "";
        long battery = 0, free = 0, used = 0, powerOff = 0;
        return m_qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref powerOff);
    }

    // Every index once: the figure is of all of them.
    [Benchmark]
    public int EveryIndexOfPens()
    {
        var pens = m_manager.Pens;
        int found = 0;
        for (int i = 0; i < pens.Count; ++i)
        {
            found += pens[i] is null ? 0 : 1;
        }
        return found;
    }

    // The last pen announced sends raw data, which the manager's handler receives.
    [Benchmark]
    public int RawDataEventAmongPens()
    {
        m_last.SendRawData([1, 2, 3, 4]);
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        return m_rawData;
    }
}

/// <summary>
/// Announcing pens to a manager: 10,000 pens at once against 1,000 at once, the component's
/// side only (the dispatch of the announcements; the simulated library's adding of the pens
/// happens before the clock starts). bench.sh divides 10,000 by ten times 1,000.
/// </summary>
public class PenAnnouncementBenchmarks
{
    private PenManager? m_manager;
    private int m_dispatched;

    [Params(1_000, 10_000)]
    public int Pens { get; set; }

    [IterationSetup]
    public void AddPens()
    {
        SimulatedLibrary.Reset();
        m_manager = new PenManager();
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        for (int i = 1; i <= Pens; ++i)
        {
            SimulatedPen.Add((ulong)i, "bench");
        }
    }

    [IterationCleanup]
    public void Release()
    {
        if (m_manager?.Pens.Count != Pens)
        {
            throw new InvalidOperationException("the pens were not all tracked: the benchmark measured fewer");
        }
        m_manager.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark]
    [InvocationCount(1)]
    public int DispatchAnnouncements()
    {
        for (int n = MessageLoop.DispatchPending(); n > 0; n = MessageLoop.DispatchPending())
        {
            m_dispatched += n;
        }
        return m_dispatched;
    }
}

/// <summary>
/// One pen event among many pens, the component's side only: the simulated library posts
/// 1,000 raw data events of the last pen announced before the clock starts (its post looks at
/// every registration, which is the library's cost), and the benchmark dispatches them to a
/// manager's handler. bench.sh divides the figure by the events, and 10,000 pens by 10.
/// </summary>
public class PenEventDispatchBenchmarks
{
    /// <summary>The events of one iteration.</summary>
    public const int Events = 1_000;

    private PenManager m_manager = null!;
    private SimulatedPen m_last = null!;
    private int m_rawData;

    [Params(10, 10_000)]
    public int Pens { get; set; }

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        for (int i = 1; i <= Pens; ++i)
        {
            m_last = SimulatedPen.Add((ulong)i, "bench");
        }
        m_manager = new PenManager();
        m_manager.RawDataReceived += (_, _) => m_rawData++;
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        if (m_manager.Pens.Count != Pens)
        {
            throw new InvalidOperationException("the pens were not all tracked: the benchmark would measure fewer");
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        m_manager.Dispose();
        SimulatedLibrary.Reset();
    }

    [IterationSetup]
    public void PostEvents()
    {
        for (int i = 0; i < Events; ++i)
        {
            m_last.SendRawData([1, 2, 3, 4]);
        }
    }

    [Benchmark]
    [InvocationCount(1)]
    public int DispatchRawDataEvents()
    {
        int before = m_rawData;
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        return m_rawData - before == Events
            ? m_rawData
            : throw new InvalidOperationException("not every event reached the handler: the benchmark measured fewer");
    }
}
