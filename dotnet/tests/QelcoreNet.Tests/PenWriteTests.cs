using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>QelPen.WriteAsync: the acknowledgement it waits for without blocking, and every way the wait ends.</summary>
public sealed class PenWriteTests : SimulatedLibraryTest
{
    private static readonly byte[] s_bytes = { 1, 2, 3, 4, 5, 6, 7, 8 };

    // Both pens holding their acknowledgements back when asked to.
    private static (PenManager Manager, SimulatedPen First, SimulatedPen Second) TrackTwo(bool holdAcknowledgements) =>
        TrackTwo(pen => pen["WriteAckHeld"] = holdAcknowledgements ? 1UL : 0UL);

    // The test's own token, which nothing here cancels.
    private static CancellationToken TestToken => TestContext.Current.CancellationToken;

    // The acknowledgement of a write that must have completed by now.
    private static PenWriteAcknowledgement Acknowledgement(Task<PenWriteAcknowledgement> write)
    {
        Assert.True(write.IsCompletedSuccessfully, $"the write is {write.Status}");
        return write.Result;
    }

    private static T Failure<T>(Task task)
        where T : Exception
    {
        Assert.True(task.IsFaulted, $"the task is {task.Status}");
        return Assert.IsType<T>(Assert.Single(task.Exception!.InnerExceptions));
    }

    [Fact]
    public void CompletesWithTheAcknowledgementOfItsOwnBuffer()
    {
        var (manager, _, second) = TrackTwo(holdAcknowledgements: false);
        using (manager)
        {
            var acknowledged = new List<(QelPen Pen, PenWriteAcknowledgement Acknowledgement)>();
            manager.WriteAcknowledged += (_, e) => acknowledged.Add((e.Pen, e.Acknowledgement));
            QelPen pen = manager.Pens[1];

            Task<PenWriteAcknowledgement> writing = pen.WriteAsync(s_bytes, TestToken);

            Assert.False(writing.IsCompleted); // the acknowledgement is a later event
            Assert.Equal((ulong)s_bytes.Length, second["LastWriteSize"]);
            Assert.Equal(0x2804678DUL, second["LastWriteHash"]); // FNV-1a of the bytes: they reached the library
            uint bufferId = (uint)second["LastWriteBufferId"];
            Assert.NotEqual(0u, bufferId);
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
            Pump();
            Assert.True(writing.IsCompletedSuccessfully);
            Assert.Equal(new PenWriteAcknowledgement(bufferId, (uint)s_bytes.Length), Acknowledgement(writing));
            Assert.Equal(new[] { (pen, Acknowledgement(writing)) }, acknowledged);
        }
    }

    [Fact]
    public void AnAcknowledgementOfFewerBytesSaysSo()
    {
        var (manager, first, _) = TrackTwo(holdAcknowledgements: false);
        using (manager)
        {
            first["WriteAckShortfall"] = 3;
            Task<PenWriteAcknowledgement> writing = manager.Pens[0].WriteAsync(s_bytes, TestToken);
            Task<PenWriteAcknowledgement> empty = manager.Pens[0].WriteAsync(ReadOnlyMemory<byte>.Empty, TestToken);
            Pump();
            Assert.Equal((uint)s_bytes.Length - 3, Acknowledgement(writing).Bytes);
            Assert.Equal(0u, Acknowledgement(empty).Bytes);
        }
    }

    // The library acknowledges from its own thread while this thread waits in its loop.
    [Fact]
    public void TheThreadDispatchesOtherEventsWhileTheWriteWaits()
    {
        var (manager, first, second) = TrackTwo(holdAcknowledgements: true);
        using (manager)
        {
            Task<PenWriteAcknowledgement> writing = manager.Pens[0].WriteAsync(s_bytes, TestToken);
            var seen = new List<string>();
            manager.RawDataReceived += (_, e) => seen.Add(e.Pen.IdText + (writing.IsCompleted ? " after" : " during"));

            SimulatedLibrary.SetAsync(true);
            second.SendRawData(new byte[] { 1 });
            first.ReleaseWriteAcknowledgements();
            while (!writing.IsCompleted)
            {
                Assert.True(MessageLoop.WaitAndDispatch(TimeSpan.FromSeconds(10)) > 0, "nothing arrived");
            }

            Assert.Equal(new[] { "0000000000000022 during" }, seen);
            Assert.Equal((uint)s_bytes.Length, Acknowledgement(writing).Bytes);
        }
    }

    [Fact]
    public void EachPendingWriteHasItsOwnIdAndOnlyItsPensAcknowledgementEndsIt()
    {
        var (manager, first, second) = TrackTwo(holdAcknowledgements: true);
        using (manager)
        {
            Task<PenWriteAcknowledgement>[] writes = Enumerable.Range(1, 3)
                .Select(size => manager.Pens[0].WriteAsync(s_bytes.AsMemory(0, size), TestToken))
                .ToArray();
            uint lastId = (uint)first["LastWriteBufferId"];
            second.SendEvent(103, lastId, 1); // the other pen's acknowledgement of that id
            Pump();
            Assert.All(writes, write => Assert.False(write.IsCompleted));

            first.ReleaseWriteAcknowledgements();
            Pump();

            PenWriteAcknowledgement[] results = writes.Select(Acknowledgement).ToArray();
            Assert.Equal(new uint[] { 1, 2, 3 }, results.Select(result => result.Bytes));
            Assert.Equal(3, results.Select(result => result.BufferId).Distinct().Count());
            Assert.DoesNotContain(0u, results.Select(result => result.BufferId));
            Assert.Equal(lastId, results[2].BufferId);
        }
    }

    [Fact]
    public void CancellationCancelsTheWaitAndDropsTheLateAcknowledgement()
    {
        var (manager, first, _) = TrackTwo(holdAcknowledgements: true);
        using (manager)
        {
            var acknowledged = 0;
            manager.WriteAcknowledged += (_, _) => acknowledged++;
            using var here = new CancellationTokenSource();
            using var elsewhere = new CancellationTokenSource();
            Task<PenWriteAcknowledgement> cancelledHere = manager.Pens[0].WriteAsync(s_bytes, here.Token);
            Task<PenWriteAcknowledgement> cancelledElsewhere = manager.Pens[0].WriteAsync(s_bytes, elsewhere.Token);

            here.Cancel();
            Assert.Null(EndedThread.Run(elsewhere.Cancel)); // the token's callback on another thread
            first.ReleaseWriteAcknowledgements();
            Pump();

            Assert.True(cancelledHere.IsCanceled);
            Assert.True(cancelledElsewhere.IsCanceled);
            Assert.Equal(2, acknowledged); // the event still reports them
            Assert.Equal(2UL, first["WriteCount"]);
        }
    }

    [Fact]
    public void AnAlreadyCancelledTokenWritesNothing()
    {
        var (manager, first, _) = TrackTwo(holdAcknowledgements: false);
        using (manager)
        {
            Task<PenWriteAcknowledgement> writing = manager.Pens[0].WriteAsync(s_bytes, new CancellationToken(canceled: true));
            Assert.True(writing.IsCanceled);
            Assert.Equal(0UL, first["WriteCount"]);
        }
    }

    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void APenThatLeavesFailsItsPendingWritesOnly(bool removed)
    {
        var (manager, first, second) = TrackTwo(holdAcknowledgements: true);
        using (manager)
        {
            var seenByHandler = new List<TaskStatus>();
            Task<PenWriteAcknowledgement> leaving = manager.Pens[0].WriteAsync(s_bytes, TestToken);
            Task<PenWriteAcknowledgement> staying = manager.Pens[1].WriteAsync(s_bytes, TestToken);
            manager.PenDisconnected += (_, _) => seenByHandler.Add(leaving.Status);

            Leave(first, removed);

            Assert.Equal(QelError.NotConnected, Failure<QelException>(leaving).Error);
            Assert.Equal(new[] { TaskStatus.Faulted }, seenByHandler);
            Assert.False(staying.IsCompleted);
            second.ReleaseWriteAcknowledgements();
            Pump();
            Assert.True(staying.IsCompletedSuccessfully);
        }
    }

    [Fact]
    public void DisposeFailsPendingWritesAndRefusesNewOnes()
    {
        var (manager, _, _) = TrackTwo(holdAcknowledgements: true);
        QelPen pen = manager.Pens[0];
        Task<PenWriteAcknowledgement> writing = pen.WriteAsync(s_bytes, TestToken);

        manager.Dispose();

        Failure<ObjectDisposedException>(writing);
        Assert.Throws<ObjectDisposedException>(() => GC.KeepAlive(pen.WriteAsync(s_bytes, TestToken)));
    }

    [Fact]
    public void DisposeFromAnotherThreadFailsPendingWritesAtOnce()
    {
        var (manager, first, _) = TrackTwo(holdAcknowledgements: true);
        Task<PenWriteAcknowledgement> writing = manager.Pens[0].WriteAsync(s_bytes, TestToken);

        Assert.Null(EndedThread.Run(manager.Dispose));

        Failure<ObjectDisposedException>(writing); // before this thread has dispatched the release
        first.ReleaseWriteAcknowledgements();
        Pump();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    public static TheoryData<string, QelError> Refusals => new()
    {
        { "not connected", QelError.NotConnected },
        { "refused", QelError.Device },
        { "no buffer", QelError.NoMemory },
    };

    [Theory]
    [MemberData(nameof(Refusals))]
    public void ARefusalThrowsAtOnceAndLeavesNothingWaiting(string refusal, QelError error)
    {
        var (manager, first, _) = TrackTwo(holdAcknowledgements: false);
        using (manager)
        {
            QelPen pen = manager.Pens[0];
            switch (refusal)
            {
                case "not connected":
                    first.Disconnect();
                    Pump();
                    break;
                case "refused":
                    SimulatedLibrary.FailNext("QEL_PenWrite", (int)error);
                    break;
                default:
                    SimulatedLibrary.FailNext("QEL_CreateBuffer", (int)error);
                    break;
            }

            QelException thrown = Assert.Throws<QelException>(() => GC.KeepAlive(pen.WriteAsync(s_bytes, TestToken)));

            Assert.Equal(error, thrown.Error);
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
            first.Reconnect();
            Pump();
            Task<PenWriteAcknowledgement> next = pen.WriteAsync(s_bytes, TestToken);
            Pump();
            Assert.True(next.IsCompletedSuccessfully);
        }
    }
}
