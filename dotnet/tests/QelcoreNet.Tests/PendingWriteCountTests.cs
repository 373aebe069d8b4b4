using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The writes a manager keeps while they wait for their acknowledgement: each way a write ends
/// takes it out, and only it, so that nothing waits on for ever (a late acknowledgement of a
/// buffer id still kept would end a write that has already ended, and the manager's disposal
/// would report writes that nobody waits for).
/// </summary>
public sealed class PendingWriteCountTests : SimulatedLibraryTest
{
    private static readonly byte[] s_bytes = { 1, 2, 3 };

    private static CancellationToken TestToken => TestContext.Current.CancellationToken;

    // Each way that the first pen's write ends, given the two pens; the second pen's write waits on.
    private static readonly Dictionary<string, Action<SimulatedPen>> s_endings = new()
    {
        ["acknowledged"] = first =>
        {
            first.ReleaseWriteAcknowledgements();
            Pump();
        },
        ["its pen disconnected"] = first => Leave(first, removed: false),
        ["its pen removed"] = first => Leave(first, removed: true),
    };

    public static TheoryData<string> Endings => new(s_endings.Keys);

    private static (PenManager Manager, SimulatedPen First, SimulatedPen Second) TrackTwoHolding() =>
        TrackTwo(pen => pen["WriteAckHeld"] = 1);

    [Theory]
    [MemberData(nameof(Endings))]
    public void AWriteThatEndsIsNoLongerKeptAndTheOtherPensStays(string ending)
    {
        var (manager, first, second) = TrackTwoHolding();
        using (manager)
        {
            Task<PenWriteAcknowledgement> ended = manager.Pens[0].WriteAsync(s_bytes, TestToken);
            Task<PenWriteAcknowledgement> waiting = manager.Pens[1].WriteAsync(s_bytes, TestToken);
            Assert.Equal(2, manager.Writes.Count);

            s_endings[ending](first);

            Assert.True(ended.IsCompleted, $"the write is {ended.Status}");
            Assert.False(waiting.IsCompleted);
            Assert.Equal(1, manager.Writes.Count);
            second.ReleaseWriteAcknowledgements();
            Pump();
            Assert.True(waiting.IsCompletedSuccessfully);
            Assert.Equal(0, manager.Writes.Count);
        }
    }

    [Fact]
    public void ACancelledWriteIsNoLongerKept()
    {
        var (manager, _, _) = TrackTwoHolding();
        using (manager)
        {
            using var cancellation = new CancellationTokenSource();
            Task<PenWriteAcknowledgement> writing = manager.Pens[0].WriteAsync(s_bytes, cancellation.Token);

            cancellation.Cancel();

            Assert.True(writing.IsCanceled);
            Assert.Equal(0, manager.Writes.Count);
        }
    }

    [Fact]
    public void AWriteTheLibraryRefusesIsNeverKept()
    {
        var (manager, _, _) = TrackTwoHolding();
        using (manager)
        {
            SimulatedLibrary.FailNext("QEL_PenWrite", (int)QelError.Device);

            Assert.Throws<QelException>(() => GC.KeepAlive(manager.Pens[0].WriteAsync(s_bytes, TestToken)));

            Assert.Equal(0, manager.Writes.Count);
        }
    }
}
