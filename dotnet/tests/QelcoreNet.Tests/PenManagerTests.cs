using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>PenManager: its list of pens, its events with the pen they concern, its thread and dispose rules.</summary>
public sealed class PenManagerTests : SimulatedLibraryTest
{
    private readonly List<string> m_events = new();
    private readonly List<Exception> m_contained = new();

    public PenManagerTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    // Records every event as "kind idText", checking that the manager sent it.
    private PenManager CreateRecorded()
    {
        var manager = new PenManager();
        manager.PenAdded += Record(manager, "added");
        manager.PenDisconnected += Record(manager, "disconnected");
        manager.PenReconnected += Record(manager, "reconnected");
        Pump();
        return manager;
    }

    private EventHandler<PenEventArgs> Record(PenManager manager, string kind) => (sender, e) =>
    {
        Assert.Same(manager, sender);
        m_events.Add(kind + " " + e.Pen.IdText);
    };

    [Fact]
    public void PensAreEveryAnnouncedPenInOrderConnectedOrNot()
    {
        SimulatedPen.Add(0x33, "third");
        SimulatedPen.Add(0x11, "first", connection: 0);
        using var manager = CreateRecorded();
        SimulatedPen late = SimulatedPen.Add(0x22, "late");
        Pump();
        late.Disconnect();
        Pump();

        IReadOnlyList<QelPen> pens = manager.Pens;

        Assert.Equal(new[] { 0x33UL, 0x11UL, 0x22UL }, pens.Select(p => p.Id));
        Assert.Equal(new[] { "third", "first", "late" }, pens.Select(p => p.Name));
        Assert.Equal(new[] { true, false, false }, pens.Select(p => p.IsConnected));
        Assert.Equal(
            new[] { "added 0000000000000033", "added 0000000000000011", "added 0000000000000022", "disconnected 0000000000000022" },
            m_events);
        Assert.Same(pens[1], manager.Pens[1]); // one object per pen
    }

    [Fact]
    public void ListReturnedEarlierFollowsLaterPensAndCannotBeChanged()
    {
        SimulatedPen.Add(1);
        using var manager = CreateRecorded();
        IReadOnlyList<QelPen> before = manager.Pens;
        SimulatedPen.Add(2);
        Pump();
        Assert.Equal(new[] { 1UL, 2UL }, before.Select(p => p.Id));
        Assert.False(before is IList<QelPen> list && !list.IsReadOnly);
        manager.Dispose();
        Assert.Throws<ObjectDisposedException>(() => before.Count);
    }

    [Fact]
    public void EventsCarryThePenTheyConcern()
    {
        SimulatedPen.Add(0x11, "first");
        SimulatedPen second = SimulatedPen.Add(0x22, "second");
        using var manager = CreateRecorded();
        var disconnected = new List<QelPen>();
        manager.PenDisconnected += (_, e) => disconnected.Add(e.Pen);
        m_events.Clear();

        second.Disconnect();
        Pump();
        second.Reconnect(2);
        Pump();

        Assert.Equal(new[] { "disconnected 0000000000000022", "reconnected 0000000000000022" }, m_events);
        Assert.Same(manager.Pens[1], Assert.Single(disconnected));
        Assert.True(manager.Pens[0].IsConnected);
    }

    [Fact]
    public void ThrowingHandlerIsReportedAndEndsOnlyItsEvent()
    {
        SimulatedPen pen = SimulatedPen.Add(1);
        using var manager = new PenManager();
        var thrown = new InvalidOperationException("from the handler");
        var after = 0;
        manager.PenAdded += (_, _) => throw thrown;
        manager.PenAdded += (_, _) => after++;
        manager.PenDisconnected += (_, e) => m_events.Add("disconnected " + e.Pen.IdText);
        Pump();

        Assert.Same(thrown, Assert.Single(m_contained));
        Assert.Equal(0, after);
        Assert.Single(manager.Pens);
        pen.Disconnect();
        Pump();
        Assert.Equal(new[] { "disconnected 0000000000000001" }, m_events);
    }

    [Fact]
    public void ManagerAndQelNetHearOnlyOfTheirOwnPens()
    {
        using var qel = new QelNet();
        var qelNewPens = 0;
        qel.m_onNewPen = () => qelNewPens++;
        using var manager = CreateRecorded();
        SimulatedPen.Add(1);
        Pump();

        Assert.Equal(1, qelNewPens); // the pen of qel's own component, not the manager's
        Assert.Equal(new[] { "added 0000000000000001" }, m_events);
    }

    public static TheoryData<string> Operations => new(s_operationsByName.Keys);

    private static readonly Dictionary<string, Action<PenManager, QelPen>> s_operationsByName = new()
    {
        ["Pens"] = (manager, _) => GC.KeepAlive(manager.Pens),
        ["Id"] = (_, pen) => GC.KeepAlive(pen.Id),
        ["Name"] = (_, pen) => GC.KeepAlive(pen.Name),
        ["IsConnected"] = (_, pen) => GC.KeepAlive(pen.IsConnected),
        ["BatteryRemainingCapacity"] = (_, pen) => GC.KeepAlive(pen.BatteryRemainingCapacity),
        ["SetAutoPowerOffDelayAsync"] = (_, pen) => GC.KeepAlive(pen.SetAutoPowerOffDelayAsync(1)),
        ["WriteAsync"] = (_, pen) => GC.KeepAlive(pen.WriteAsync(new byte[] { 1 })),
    };

    [Theory]
    [MemberData(nameof(Operations))]
    public void OperationsFromAnotherThreadThrowInvalidOperationAndAskNothing(string name)
    {
        SimulatedPen simulated = SimulatedPen.Add(1);
        using var manager = CreateRecorded();
        QelPen pen = manager.Pens[0];
        uint calls = SimulatedLibrary.TotalCalls;

        Assert.Throws<InvalidOperationException>(() => EndedThread.RunOrThrow(() => s_operationsByName[name](manager, pen)));

        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        Assert.Equal(600UL, simulated["AutoPowerOffDelay"]);
    }

    [Theory]
    [MemberData(nameof(Operations))]
    public void OperationsAfterDisposeThrowObjectDisposed(string name)
    {
        SimulatedPen.Add(1);
        var manager = CreateRecorded();
        QelPen pen = manager.Pens[0];
        manager.Dispose();

        Assert.Throws<ObjectDisposedException>(() => s_operationsByName[name](manager, pen));
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    // As the handle's finaliser does for a manager dropped undisposed, while work that waited
    // (a download's continuation) still holds its pens: on the creating thread too, nothing
    // reaches the released pens.
    [Theory]
    [MemberData(nameof(Operations))]
    public void OperationsAfterTheComponentWasReleasedBehindTheManagerThrowObjectDisposedAndAskNothing(string name)
    {
        SimulatedPen.Add(1);
        var manager = CreateRecorded();
        QelPen pen = manager.Pens[0];
        ((SafeHandle)typeof(PenManager).GetField("m_component", BindingFlags.NonPublic | BindingFlags.Instance)!.GetValue(manager)!).Dispose();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        uint calls = SimulatedLibrary.TotalCalls;

        Assert.Throws<ObjectDisposedException>(() => s_operationsByName[name](manager, pen));
        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        manager.Dispose();
    }

    [Fact]
    public void DisposeReleasesEveryHandleAndRaisesNoLaterEvent()
    {
        SimulatedPen pen = SimulatedPen.Add(1);
        var manager = CreateRecorded();
        m_events.Clear();

        manager.Dispose();
        manager.Dispose(); // nothing more

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        pen.Disconnect();
        SimulatedPen.Add(2);
        Pump();
        Assert.Empty(m_events);
    }

    [Fact]
    public void AManagerWhoseThreadHasEndedRefusesEveryLaterThread()
    {
        SimulatedPen.Add(1);
        PenManager? made = null;
        QelPen? pen = null;
        EndedThread.RunOrThrow(() =>
        {
            made = new PenManager();
            Pump();
            pen = made.Pens[0];
        });
        PenManager manager = made!;
        // A later thread may be given the number of a thread that has gone; none may pass for it.
        for (int i = 0; i < 16; i++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.IsType<InvalidOperationException>(EndedThread.Run(() => _ = manager.Pens));
            Assert.IsType<InvalidOperationException>(EndedThread.Run(() => _ = pen!.BatteryLevel));
        }
        manager.Dispose();
    }

    [Fact]
    public void DisposeFromAnotherThreadIsHandedToTheCreatingThread()
    {
        SimulatedPen pen = SimulatedPen.Add(1);
        var manager = CreateRecorded();
        QelPen tracked = manager.Pens[0];
        m_events.Clear();

        EndedThread.RunOrThrow(manager.Dispose);

        Assert.Throws<ObjectDisposedException>(() => tracked.Id);
        Assert.NotEqual(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)); // not released there
        pen.Disconnect();
        Pump();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Empty(m_events);
    }

    [Theory]
    [InlineData("added")]
    [InlineData("disconnected")]
    [InlineData("reconnected")]
    public void DisposeFromInsideAHandlerReleasesEverything(string kind)
    {
        SimulatedPen pen = SimulatedPen.Add(1);
        using var manager = new PenManager();
        var raised = new List<string>();
        EventHandler<PenEventArgs> DisposeOn(string name) => (_, _) =>
        {
            raised.Add(name);
            if (name == kind)
            {
                manager.Dispose();
            }
        };
        manager.PenAdded += DisposeOn("added");
        manager.PenDisconnected += DisposeOn("disconnected");
        manager.PenReconnected += DisposeOn("reconnected");
        Pump();

        pen.Disconnect();
        Pump();
        pen.Reconnect();
        Pump();

        Assert.Equal(kind, raised[^1]);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Throws<ObjectDisposedException>(() => manager.Pens);
        Assert.Empty(m_contained);
    }

    [Fact]
    public void FailedConstructionReleasesWhatItCreated()
    {
        SimulatedPen.Add(1);
        SimulatedLibrary.FailNext("QEL_ManagerPopulate", (int)QelError.Device);

        var failure = Assert.Throws<QelException>(() => new PenManager());

        Assert.Equal(QelError.Device, failure.Error);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Pump();
        Assert.Empty(m_contained);
    }
}
