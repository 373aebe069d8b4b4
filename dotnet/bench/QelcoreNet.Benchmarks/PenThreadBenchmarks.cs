using System;
using System.Threading;
using BenchmarkDotNet.Attributes;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Benchmarks;

/// <summary>
/// What a call through a manager's pen thread costs from another thread (a blocking round trip:
/// the call posted to the pen thread's context, which wakes, runs it and signals back) against
/// the same getter of a manager used on its creating thread, which goes straight through.
/// </summary>
public class PenThreadBenchmarks
{
    private PenManager m_sameThread = null!;
    private QelPen m_sameThreadPen = null!;
    private PenManager m_penThread = null!;
    private QelPen m_penThreadPen = null!;

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        SimulatedPen.Add(0x1234, "bench");
        m_sameThread = new PenManager();
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        m_sameThreadPen = m_sameThread.Pens[0];
        m_penThread = PenManager.StartAsync(new PenManagerOptions { RaiseEventsOnPenThread = true })
            .GetAwaiter().GetResult();
        if (!SpinWait.SpinUntil(() => m_penThread.Pens.Count == 1, TimeSpan.FromSeconds(10)))
        {
            throw new InvalidOperationException("the pen thread's manager announced no pen: the benchmark would compare nothing");
        }
        m_penThreadPen = m_penThread.Pens[0];
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        m_penThread.DisposeAsync().AsTask().GetAwaiter().GetResult();
        m_sameThread.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark(Baseline = true)]
    public ushort SameThreadGetter() => m_sameThreadPen.BatteryLevel;

    [Benchmark]
    public ushort PenThreadGetterFromAnotherThread() => m_penThreadPen.BatteryLevel;
}
