using System;
using System.Threading;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>
/// Base of the tests that use the simulated library in this process: each ends by
/// proving that no library handle is left open and no call was made on a closed one.
/// </summary>
public abstract class SimulatedLibraryCheck : IDisposable
{
    // xunit runs each test, with its constructor and Dispose, on one thread-pool thread, which
    // the sessions make dispatch: the context says so, as a PenManager refuses a pool thread
    // that nothing makes dispatch.
    private readonly SynchronizationContext? m_previousContext = SynchronizationContext.Current;
    private readonly MessageLoopSynchronizationContext m_context = new();

    protected SimulatedLibraryCheck() => SynchronizationContext.SetSynchronizationContext(m_context);

    public virtual void Dispose()
    {
        SynchronizationContext.SetSynchronizationContext(m_previousContext);
        m_context.Dispose();
        SimulatedLibrary.SetAsync(false);
        SimulatedLibrary.WaitIdle();
        uint open = SimulatedLibrary.OpenHandles;
        uint bad = SimulatedLibrary.BadHandleCalls;
        SimulatedLibrary.ResetDiscardingHandles();
        Assert.True(open == 0, $"{open} library handles left open");
        Assert.True(bad == 0, $"{bad} calls with a closed, unknown or wrongly typed handle");
        GC.SuppressFinalize(this);
    }
}
