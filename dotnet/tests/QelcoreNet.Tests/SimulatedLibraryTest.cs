using System;
using System.Threading;
using Tavrex.Pen.Simulation;
using Xunit;

// The simulated library is one per process: tests take turns.
[assembly: Xunit.v3.Parallelization(Mode = Xunit.Sdk.ParallelMode.None)]

namespace Tavrex.Pen.Tests;

/// <summary>
/// Base of every test: starts from a fresh simulated library and proves at the end
/// that no library handle is left open and no call was made on a closed handle.
/// </summary>
public abstract class SimulatedLibraryTest : IDisposable
{
    // xunit runs each test, with its constructor and Dispose, on one thread-pool thread, which
    // the tests make dispatch with Pump: the context says so, as a PenManager refuses a pool
    // thread that nothing makes dispatch.
    private readonly SynchronizationContext? m_previousContext = SynchronizationContext.Current;
    private readonly MessageLoopSynchronizationContext m_context;

    protected SimulatedLibraryTest()
    {
        SimulatedLibrary.Reset();
        QelNet.m_ptrQelNet = null;
        m_context = new MessageLoopSynchronizationContext();
        SynchronizationContext.SetSynchronizationContext(m_context);
    }

    public virtual void Dispose()
    {
        SynchronizationContext.SetSynchronizationContext(m_previousContext);
        m_context.Dispose();
        SimulatedLibrary.SetAsync(false);
        SimulatedLibrary.WaitIdle();
        uint open = SimulatedLibrary.OpenHandles;
        uint bad = SimulatedLibrary.BadHandleCalls;
        QelNet.m_ptrQelNet = null;
        SimulatedLibrary.ResetDiscardingHandles();
        Assert.True(open == 0, $"{open} library handles left open");
        Assert.True(bad == 0, $"{bad} calls with a closed, unknown or wrongly typed handle");
        GC.SuppressFinalize(this);
    }

    /// <summary>Dispatches this thread's messages until none is left.</summary>
    protected static int Pump()
    {
        int total = 0;
        for (int dispatched = MessageLoop.DispatchPending(); dispatched > 0; dispatched = MessageLoop.DispatchPending())
        {
            total += dispatched;
        }
        return total;
    }

    /// <summary>
    /// A pen manager on this thread tracking the one pen that the simulation has; made with
    /// <paramref name="options"/> where given (a clock of the test's, say).
    /// </summary>
    protected static (PenManager Manager, QelPen Pen) Track(SimulatedPen simulated, PenManagerOptions? options = null)
    {
        var manager = options is null ? new PenManager() : new PenManager(options);
        Pump();
        QelPen pen = Assert.Single(manager.Pens);
        Assert.Equal(simulated.Id, pen.Id);
        return (manager, pen);
    }

    /// <summary>
    /// A pen manager on this thread tracking the two pens 0x11 "first" and 0x22 "second", in that
    /// order, each set up by <paramref name="setUp"/> before the manager exists.
    /// </summary>
    protected static (PenManager Manager, SimulatedPen First, SimulatedPen Second) TrackTwo(
        Action<SimulatedPen>? setUp = null)
    {
        SimulatedPen first = SimulatedPen.Add(0x11, "first");
        SimulatedPen second = SimulatedPen.Add(0x22, "second");
        setUp?.Invoke(first);
        setUp?.Invoke(second);
        var manager = new PenManager();
        Pump();
        Assert.Equal(2, manager.Pens.Count);
        return (manager, first, second);
    }

    /// <summary>The pen leaves, removed or only disconnected, and its event is dispatched.</summary>
    protected static void Leave(SimulatedPen simulated, bool removed)
    {
        if (removed)
        {
            simulated.Remove();
        }
        else
        {
            simulated.Disconnect();
        }
        Pump();
    }

    /// <summary>
    /// A component on this thread with its announcements dispatched; its setter's settle wait on
    /// <paramref name="clock"/> where given.
    /// </summary>
    protected static QelNet CreatePumped(TimeProvider? clock = null)
    {
        var qel = clock is null ? new QelNet() : new QelNet(clock);
        Pump();
        return qel;
    }
}
