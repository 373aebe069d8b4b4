using System;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>A reset of the simulated library while a component holds its handles.</summary>
public sealed class SimulatedLibraryResetTests : SimulatedLibraryTest
{
    [Fact]
    public void ResetIsRefusedWhileAnInstanceHoldsHandlesAndTheInstanceStillDisposesCleanly()
    {
        SimulatedPen.Add(7);
        QelNet qel = CreatePumped();
        uint open = SimulatedLibrary.OpenHandles;
        Assert.NotEqual(0u, open);

        var refused = Assert.Throws<InvalidOperationException>(SimulatedLibrary.Reset);

        Assert.Contains($"{open} library handles are open", refused.Message);
        Assert.Contains("dispose of every QelNet instance first", refused.Message);
        // Nothing was reset: the instance still reads its pen and releases everything.
        Assert.True(qel.IsConnected());
        Assert.Equal(1u, SimulatedLibrary.PenCount);
        qel.Dispose();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        SimulatedLibrary.Reset();
        Assert.Equal(0u, SimulatedLibrary.PenCount);
    }
}
