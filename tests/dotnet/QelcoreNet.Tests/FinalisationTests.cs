using System;
using System.Runtime.CompilerServices;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The release of an instance that neither its owner nor its own finaliser disposed of.</summary>
public sealed class FinalisationTests : SimulatedLibraryTest
{
    // Its Dispose never reaches the base class's, so only the finaliser of the
    // native component is left to release it.
    private sealed class NeverReleasingQelNet : QelNet
    {
        public override void Dispose()
        {
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void CreateAndDropNeverReleasing()
    {
        _ = new NeverReleasingQelNet();
        Pump();
    }

    [Fact]
    public void InstanceWhoseDisposeReleasesNothingIsReleasedByTheFinaliserThroughTheCreatingThread()
    {
        SimulatedPen.Add(1);
        CreateAndDropNeverReleasing();
        QelNet.m_ptrQelNet = null;
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen));

        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)); // not on the finaliser's thread
        Pump();

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    // The pens already present are announced as each instance is made: an event and a new pen
    // handle each, queued for a thread that ends without dispatching them.
    [Fact]
    public void InstancesOfThreadsThatEndedWithAnnouncementsQueuedLeaveNothingOpenOnceFinalised()
    {
        const int instances = 10;
        SimulatedPen.Add(0x11);
        SimulatedPen.Add(0x22);
        for (int i = 0; i < instances; i++)
        {
            EndedThread.RunOrThrow(() => _ = new NeverReleasingQelNet());
        }
        QelNet.m_ptrQelNet = null;
        Assert.Equal(0u, SimulatedLibrary.EventsOutstanding);
        Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen));
        Assert.Equal((uint)instances, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager));

        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }
}
