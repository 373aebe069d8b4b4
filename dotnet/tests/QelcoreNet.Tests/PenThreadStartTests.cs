using System;
using System.ComponentModel;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The pen thread that <see cref="PenManager.StartAsync"/> makes: what kind of thread it is, and a start that fails.</summary>
public sealed class PenThreadStartTests : SimulatedLibraryTest
{
    private static readonly TimeSpan s_patience = TimeSpan.FromSeconds(30);

    // A bounded wait for the start, on this thread, which has no loop of its own to await in.
    private static PenManager Started(Task<PenManager> starting)
    {
        Assert.True(starting.Wait(s_patience, TestContext.Current.CancellationToken), "the manager did not start");
        return starting.Result;
    }

    [Fact]
    public void ThePenThreadIsABackgroundThreadThatDispatchesForItsContext()
    {
        using PenManager manager = Started(PenManager.StartAsync());
        Thread? penThread = null;
        SynchronizationContext? penThreadContext = null;

        manager.OnPenThread(() => (penThread, penThreadContext) = (Thread.CurrentThread, SynchronizationContext.Current));

        Assert.NotNull(penThread);
        // Where an async handler on the pen thread comes back to.
        Assert.IsType<MessageLoopSynchronizationContext>(penThreadContext);
        Assert.NotEqual(Environment.CurrentManagedThreadId, penThread.ManagedThreadId);
        Assert.True(penThread.IsBackground);
    }

    // Decided before the test runs: under Wine, a test that ends by an exception,
    // a skip from inside included, can leave the next component construction hanging.
    [Fact(SkipType = typeof(Wine), SkipWhen = nameof(Wine.IsHost),
        Skip = "Wine has no window quota per process: the windows run out for every process of the session "
            + "at once, and Wine's server ends when they do")]
    public void APenThreadWhoseWindowIsRefusedFailsTheStartWithTheWindowsErrorAndOpensNothing()
    {
        SimulatedPen.Add(1);
        new QelNet().Dispose(); // the component's window classes exist from now on
        using (var exhausted = new WindowsExhausted())
        {
            Assert.NotEqual(0, exhausted.Error);
            Task<PenManager> starting = PenManager.StartAsync();

            var failure = Assert.Throws<AggregateException>(() => Started(starting));

            Assert.Equal(exhausted.Error, Assert.IsType<Win32Exception>(failure.InnerException).NativeErrorCode);
        }
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }
}
