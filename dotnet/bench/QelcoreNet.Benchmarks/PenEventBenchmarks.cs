using BenchmarkDotNet.Attributes;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Benchmarks;

/// <summary>
/// One pen event from the library's post to the application's handler: the
/// simulated pen reconnects, the creating thread dispatches, the pen updates its
/// state and the reconnect field is invoked.
/// </summary>
public class PenEventBenchmarks
{
    private QelNet m_qel = null!;
    private SimulatedPen m_pen = null!;
    private int m_handled;

    [GlobalSetup]
    public void Setup()
    {
        SimulatedLibrary.Reset();
        m_pen = SimulatedPen.Add(0x1234, "bench");
        m_qel = new QelNet();
        m_qel.m_onPenReconnect = () => m_handled++;
        while (MessageLoop.DispatchPending() > 0)
        {
        }
    }

    [GlobalCleanup]
    public void Cleanup()
    {
        if (m_handled == 0)
        {
            throw new System.InvalidOperationException("no reconnect reached the handler: the benchmark measured nothing");
        }
        m_qel.Dispose();
        SimulatedLibrary.Reset();
    }

    [Benchmark]
    public int ReconnectEventToHandler()
    {
        m_pen.Reconnect();
        MessageLoop.DispatchPending();
        return m_handled;
    }
}
