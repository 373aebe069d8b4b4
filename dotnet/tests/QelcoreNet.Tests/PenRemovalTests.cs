using System;
using System.Collections.Generic;
using System.Linq;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Pens that come and go: a removed pen leaves on its own, a forgotten one when asked, a pen
/// announced again is the same object, and each pen raises its own events beside the manager's.
/// </summary>
public sealed class PenRemovalTests : SimulatedLibraryTest
{
    private readonly List<string> m_events = new();

    // Every event of the manager and of each pen it announces, as "manager kind id" or
    // "pen kind id", checking that each carries the sender and the pen it should.
    private PenManager CreateRecorded()
    {
        var manager = new PenManager();
        manager.PenAdded += (sender, e) =>
        {
            Assert.Same(manager, sender);
            m_events.Add("manager added " + e.Pen.IdText);
            RecordPen(e.Pen);
        };
        manager.PenDisconnected += Record<PenEventArgs>(manager, "disconnected");
        manager.PenReconnected += Record<PenEventArgs>(manager, "reconnected");
        manager.PenRemoved += Record<PenEventArgs>(manager, "removed");
        manager.RawDataReceived += Record<PenRawDataEventArgs>(manager, "raw data");
        manager.WriteAcknowledged += Record<PenWriteAcknowledgedEventArgs>(manager, "write acknowledged");
        manager.PenError += Record<PenErrorEventArgs>(manager, "error");
        Pump();
        return manager;
    }

    private void RecordPen(QelPen pen)
    {
        pen.Disconnected += Record<PenEventArgs>(pen, "disconnected");
        pen.Reconnected += Record<PenEventArgs>(pen, "reconnected");
        pen.Removed += Record<PenEventArgs>(pen, "removed");
        pen.RawDataReceived += Record<PenRawDataEventArgs>(pen, "raw data");
        pen.WriteAcknowledged += Record<PenWriteAcknowledgedEventArgs>(pen, "write acknowledged");
        pen.Error += Record<PenErrorEventArgs>(pen, "error");
    }

    // The pen's handlers get the very arguments that the manager's got.
    private EventArgs? m_lastManagerArgs;

    private EventHandler<TArgs> Record<TArgs>(object expectedSender, string kind)
        where TArgs : EventArgs => (sender, e) =>
    {
        Assert.Same(expectedSender, sender);
        QelPen pen = PenOf(e);
        if (expectedSender is QelPen)
        {
            Assert.Same(expectedSender, pen);
            Assert.Same(m_lastManagerArgs, e);
            m_events.Add("pen " + kind + " " + pen.IdText);
        }
        else
        {
            m_lastManagerArgs = e;
            m_events.Add("manager " + kind + " " + pen.IdText);
        }
    };

    private static QelPen PenOf(EventArgs e) => e switch
    {
        PenEventArgs a => a.Pen,
        PenRawDataEventArgs a => a.Pen,
        PenWriteAcknowledgedEventArgs a => a.Pen,
        PenErrorEventArgs a => a.Pen,
        _ => throw new ArgumentException("not a pen event", nameof(e)),
    };

    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void ARemovedPenIsRaisedOnceAsRemovedLeavesAndReleasesItsHandles(bool disconnectedFirst)
    {
        SimulatedPen.Add(0x22, "stays");
        using PenManager manager = CreateRecorded();
        uint handlesOfOnePen = SimulatedLibrary.OpenHandles;
        SimulatedPen leaving = SimulatedPen.Add(0x11, "leaves");
        Pump();
        Assert.True(manager.TryGetPen(0x11, out QelPen? pen));
        if (disconnectedFirst)
        {
            leaving.Disconnect();
            Pump();
        }
        m_events.Clear();

        leaving.Remove();
        Pump();

        string[] expected = disconnectedFirst
            ? ["manager removed 0000000000000011", "pen removed 0000000000000011"]
            : ["manager disconnected 0000000000000011", "pen disconnected 0000000000000011",
               "manager removed 0000000000000011", "pen removed 0000000000000011"];
        Assert.Equal(expected, m_events);
        Assert.Equal(new[] { 0x22UL }, manager.Pens.Select(p => p.Id));
        Assert.False(manager.TryGetPen(0x11, out _));
        Assert.Equal(handlesOfOnePen, SimulatedLibrary.OpenHandles);
        Assert.False(pen.IsTracked);
        Assert.False(pen.IsConnected);
        Assert.Equal((0x11UL, "leaves"), (pen.Id, pen.Name));
        Assert.Equal(QelError.PenRemoved, Assert.Throws<QelException>(() => pen.BatteryLevel).Error);
    }

    // A removal that the component could not make out when it was told (its question failed
    // for another reason), as of a library that tells nothing of a disconnected pen that goes:
    // the first call that the library refuses as removed lets the pen leave, at the next
    // dispatch rather than inside the call, whichever member made it.
    public static TheoryData<string> RefusedCalls => new() { "getter", "setter", "write", "command" };

    [Theory]
    [MemberData(nameof(RefusedCalls))]
    public void APenThatACallFindsRemovedLeavesAtTheNextDispatch(string call)
    {
        using PenManager manager = CreateRecorded();
        uint handlesWithoutPens = SimulatedLibrary.OpenHandles;
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        Pump();
        QelPen pen = Assert.Single(manager.Pens);
        SimulatedLibrary.FailNext("QEL_PenGetFWVersion", (int)QelError.Device);
        simulated.Remove();
        Pump();
        Assert.True(pen.IsTracked);
        m_events.Clear();

        Action refused = call switch
        {
            "getter" => () => _ = pen.BatteryLevel,
            "setter" => () => pen.IsVibratingSystemOn = true,
            "write" => () => _ = pen.WriteAsync(new byte[] { 1 }, TestContext.Current.CancellationToken),
            _ => pen.Reset,
        };
        Assert.Equal(QelError.PenRemoved, Assert.Throws<QelException>(refused).Error);
        Assert.Equal(QelError.PenRemoved, Assert.Throws<QelException>(() => pen.BatteryLevel).Error);
        Assert.Empty(m_events);
        Assert.True(pen.IsTracked);

        Pump();

        Assert.Equal(["manager removed 0000000000000011", "pen removed 0000000000000011"], m_events);
        Assert.Empty(manager.Pens);
        Assert.False(pen.IsTracked);
        Assert.Equal(handlesWithoutPens, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void ACallRefusedForAnotherReasonLetsNoPenLeave()
    {
        using PenManager manager = CreateRecorded();
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        Pump();
        QelPen pen = Assert.Single(manager.Pens);
        simulated.Disconnect();
        Pump();
        m_events.Clear();
        Assert.Equal(QelError.NotConnected, Assert.Throws<QelException>(() => pen.BatteryLevel).Error);
        Pump();
        Assert.Empty(m_events);
        Assert.Same(pen, Assert.Single(manager.Pens));
    }

    // Gone before its announcement was dispatched: the library tells no more of it, and the
    // manager never lists it.
    [Fact]
    public void APenRemovedWhileItsAnnouncementWaitedIsNeverListed()
    {
        using PenManager manager = CreateRecorded();
        uint handlesWithoutPens = SimulatedLibrary.OpenHandles;
        SimulatedPen.Add(0x11).Remove();
        Pump();
        Assert.Empty(manager.Pens);
        Assert.Empty(m_events);
        Assert.Equal(handlesWithoutPens, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void ADisposeInTheDisconnectionOfARemovalRaisesNoRemoval()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var manager = new PenManager();
        Pump();
        var raised = new List<string>();
        manager.PenDisconnected += (_, _) =>
        {
            raised.Add("disconnected");
            manager.Dispose();
        };
        manager.PenRemoved += (_, _) => raised.Add("removed");

        simulated.Remove();
        Pump();

        Assert.Equal(new[] { "disconnected" }, raised);
    }

    [Fact]
    public void ForgetDropsADisconnectedPenAndRefusesAConnectedOne()
    {
        using PenManager manager = CreateRecorded();
        uint handlesWithoutPens = SimulatedLibrary.OpenHandles;
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        Pump();
        QelPen pen = Assert.Single(manager.Pens);

        var refused = Assert.Throws<InvalidOperationException>(() => manager.Forget(pen));
        Assert.Contains("0000000000000011 is connected", refused.Message, StringComparison.Ordinal);
        Assert.True(pen.IsTracked);

        simulated.Disconnect();
        Pump();
        m_events.Clear();
        manager.Forget(pen);
        manager.Forget(pen); // left already: nothing more

        Assert.Empty(manager.Pens);
        Assert.False(manager.TryGetPen(0x11, out _));
        Assert.False(pen.IsTracked);
        Assert.Equal(handlesWithoutPens, SimulatedLibrary.OpenHandles);
        Assert.Empty(m_events);

        // Announced again once forgotten, it is a new pen.
        simulated.Remove();
        SimulatedPen.Add(0x11);
        Pump();
        Assert.NotSame(pen, Assert.Single(manager.Pens));
        Assert.Throws<ArgumentNullException>(() => manager.Forget(null!));
    }

    [Fact]
    public void ForgetRefusesAPenOfAnotherManager()
    {
        SimulatedPen.Add(0x11, connection: 0);
        using var first = new PenManager();
        using var second = new PenManager();
        Pump();
        Assert.Throws<ArgumentException>(() => first.Forget(Assert.Single(second.Pens)));
        Assert.Single(second.Pens);
    }

    // A removal that the component could not make out (its question failed for another
    // reason) leaves the pen held; the library's next announcement of the identifier is then
    // the same pen, with the new announcement's handles.
    [Theory]
    [InlineData(1u, "manager reconnected 0000000000000011")]
    [InlineData(0u, null)]
    public void APenAnnouncedAgainIsTheSameObjectWithItsHandleReplaced(uint connection, string? raised)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11, "old");
        using PenManager manager = CreateRecorded();
        QelPen pen = Assert.Single(manager.Pens);
        uint handlesOfOnePen = SimulatedLibrary.OpenHandles;
        SimulatedLibrary.FailNext("QEL_PenGetFWVersion", (int)QelError.Device);
        simulated.Remove();
        Pump();
        Assert.True(pen.IsTracked);
        m_events.Clear();

        SimulatedPen.Add(0x11, "new", connection);
        Pump();

        Assert.Same(pen, Assert.Single(manager.Pens));
        Assert.True(manager.TryGetPen(0x11, out QelPen? found));
        Assert.Same(pen, found);
        Assert.Equal(("new", connection != 0), (pen.Name, pen.IsConnected));
        Assert.Equal(handlesOfOnePen, SimulatedLibrary.OpenHandles);
        Assert.Equal(raised is null ? [] : new[] { raised, raised.Replace("manager", "pen", StringComparison.Ordinal) }, m_events);
        if (connection != 0)
        {
            Assert.Equal(0x11UL, pen.Id); // the new handle answers
        }
    }

    [Fact]
    public void APenRemovedAndAnnouncedAgainIsANewObject()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        using PenManager manager = CreateRecorded();
        QelPen before = Assert.Single(manager.Pens);
        simulated.Remove();
        Pump();
        SimulatedPen.Add(0x11);
        Pump();
        QelPen after = Assert.Single(manager.Pens);
        Assert.NotSame(before, after);
        Assert.True(manager.TryGetPen(0x11, out QelPen? found));
        Assert.Same(after, found);
    }

    [Fact]
    public void TryGetPenFindsEachTrackedPenByItsIdentifierAskingNoLibrary()
    {
        var (manager, first, second) = TrackTwo();
        using (manager)
        {
            uint calls = SimulatedLibrary.TotalCalls;
            Assert.True(manager.TryGetPen(first.Id, out QelPen? one));
            Assert.True(manager.TryGetPen(second.Id, out QelPen? two));
            Assert.False(manager.TryGetPen(0x33, out QelPen? none));
            Assert.Equal(calls, SimulatedLibrary.TotalCalls);
            Assert.Equal(new[] { one, two }, manager.Pens);
            Assert.Null(none);
        }
    }

    [Fact]
    public void EachPenRaisesItsOwnEventsWithTheManagersArgumentsAfterTheManagers()
    {
        using PenManager manager = CreateRecorded();
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        SimulatedPen other = SimulatedPen.Add(0x22);
        Pump();
        m_events.Clear();

        simulated.Disconnect();
        Pump();
        simulated.Reconnect();
        Pump();
        simulated.SendRawData(new byte[] { 1, 2 });
        Pump();
        simulated.SendEvent(103, 7, 2); // a write acknowledgement
        Pump();
        simulated.SendError((int)QelError.Device);
        Pump();
        other.Disconnect(); // another pen's events stay its own
        Pump();

        string[] kinds = ["disconnected", "reconnected", "raw data", "write acknowledged", "error"];
        Assert.Equal(
            kinds.SelectMany(k => new[] { "manager " + k + " 0000000000000011", "pen " + k + " 0000000000000011" })
                .Concat(["manager disconnected 0000000000000022", "pen disconnected 0000000000000022"]),
            m_events);
    }

    [Fact]
    public void PensIsOneViewThatAllocatesNothingToRead()
    {
        for (ulong id = 1; id <= 100; ++id)
        {
            SimulatedPen.Add(id);
        }
        using var manager = new PenManager();
        Pump();
        IReadOnlyList<QelPen> view = manager.Pens;
        ulong sum = ReadEveryPen(manager, rounds: 1); // the first reads may set up what the runtime keeps for later
        long before = GC.GetAllocatedBytesForCurrentThread();
        sum += ReadEveryPen(manager, rounds: 10);
        long allocated = GC.GetAllocatedBytesForCurrentThread() - before;
        Assert.Equal(0, allocated);
        Assert.Equal(1100UL, sum);
        Assert.Same(view, manager.Pens);
        Assert.False(view is IList<QelPen> list && !list.IsReadOnly);
    }

    // Reads the list anew each round and every pen of it; counts the connected ones.
    private static ulong ReadEveryPen(PenManager manager, int rounds)
    {
        ulong connected = 0;
        for (int round = 0; round < rounds; ++round)
        {
            IReadOnlyList<QelPen> pens = manager.Pens;
            for (int i = 0; i < pens.Count; ++i)
            {
                connected += pens[i].IsConnected ? 1UL : 0UL;
            }
        }
        return connected;
    }
}
