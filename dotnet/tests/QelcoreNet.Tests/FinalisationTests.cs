using System;
using System.Runtime.CompilerServices;
using System.Threading.Tasks;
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

    // A manager dropped by its creator with a write that waits for the acknowledgement that the
    // pen holds back; only the write's task leaves.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static Task<PenWriteAcknowledgement> WriteOfDroppedManager()
    {
        var manager = new PenManager();
        Pump();
        return Assert.Single(manager.Pens).WriteAsync(new byte[] { 1, 2, 3 });
    }

    // A manager dropped by its creator with a download that waits for the next dispatch. Only a
    // continuation sees the download: its task holds the manager, whose release it waits for.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static Task DownloadOfDroppedManager()
    {
        var manager = new PenManager();
        Pump();
        var ended = new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously);
        _ = Assert.Single(manager.Pens).DownloadFirmwareAsync(new byte[2 * QelPen.FirmwareChunkSize], 0).ContinueWith(
            download => ended.SetException(download.Exception?.InnerExceptions ?? [new InvalidOperationException(download.Status.ToString())]),
            TaskScheduler.Default);
        return ended.Task;
    }

    public static TheoryData<string> WaitingWork => new() { "write", "download" };

    [Theory]
    [MemberData(nameof(WaitingWork))]
    public void WorkOfAManagerDroppedWithoutDisposeFailsWithObjectDisposedWhenItsFinaliserReleasesIt(string work)
    {
        SimulatedPen.Add(1)["WriteAckHeld"] = 1;
        Task waiting = work == "write" ? WriteOfDroppedManager() : DownloadOfDroppedManager();

        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
        GC.WaitForPendingFinalizers();

        Assert.True(((IAsyncResult)waiting).AsyncWaitHandle.WaitOne(TimeSpan.FromSeconds(30)), $"the {work} never ended");
        Assert.True(waiting.IsFaulted, $"the {work} ended {waiting.Status}");
        Assert.IsType<ObjectDisposedException>(Assert.Single(waiting.Exception!.InnerExceptions));
        if (work == "download")
        {
            Assert.Equal(0, SimulatedLibrary.CallCount("QEL_DfuAbort")); // the pen was released, not aborted
        }
        Pump(); // the release handed to this thread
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
