using System;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>Whether a pen is tracked, which keeps its manager's thread rule as every other member does.</summary>
public sealed class PenTrackingTests : SimulatedLibraryTest
{
    [Fact]
    public void IsTrackedIsRefusedOnAnotherThreadAndAnsweredOnTheCreatingOne()
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        using (manager)
        {
            Assert.IsType<InvalidOperationException>(EndedThread.Run(() => _ = pen.IsTracked));
            Assert.True(pen.IsTracked);
        }
    }
}
