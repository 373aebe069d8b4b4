using System;
using System.Threading;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The message loop for hosts without one.</summary>
public sealed class MessageLoopTests : SimulatedLibraryTest
{
    [Fact]
    public void DispatchPendingReturnsWhatItDispatchedAndNothingWhenIdle()
    {
        SimulatedPen.Add(1);
        SimulatedPen.Add(2);
        using var qel = new QelNet();

        Assert.True(MessageLoop.DispatchPending() >= 2);
        Assert.Equal(0, MessageLoop.DispatchPending());
        Assert.True(qel.IsConnected());
    }

    [Fact]
    public void WaitAndDispatchWakesForAPenPostedFromTheLibrarysThread()
    {
        using var qel = new QelNet();
        Pump();
        SimulatedLibrary.SetAsync(true);
        SimulatedPen.Add(1);

        int dispatched = 0;
        for (int attempt = 0; attempt < 100 && !qel.IsConnected(); attempt++)
        {
            dispatched += MessageLoop.WaitAndDispatch(TimeSpan.FromSeconds(5));
        }

        Assert.True(dispatched > 0);
        Assert.True(qel.IsConnected());
    }

    [Fact]
    public void WaitAndDispatchReturnsZeroWhenNothingArrives()
    {
        Assert.Equal(0, MessageLoop.WaitAndDispatch(TimeSpan.Zero));
    }

    [Theory]
    [InlineData(-2.0)]
    [InlineData(5e9)]
    public void WaitAndDispatchRefusesTimeoutsOutOfRange(double milliseconds)
    {
        Assert.Throws<ArgumentOutOfRangeException>(() => MessageLoop.WaitAndDispatch(TimeSpan.FromMilliseconds(milliseconds)));
    }

    [Fact]
    public void RunDispatchesUntilCancelled()
    {
        using var qel = new QelNet();
        using var stop = new CancellationTokenSource();
        qel.m_onNewPen = stop.Cancel;
        SimulatedLibrary.SetAsync(true);
        SimulatedPen.Add(1);

        MessageLoop.Run(stop.Token);

        Assert.True(qel.IsConnected());
    }
}
