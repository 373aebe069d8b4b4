using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The number that each native pen hands back with its events: it finds the pen's QelPen while
/// the manager tracks it, and nothing once the pen has left or the manager has been released,
/// also when its slot already names another manager's pen.
/// </summary>
public sealed class PenContextTests : SimulatedLibraryTest
{
    private const long SlotMask = (1L << 24) - 1;

    private readonly List<string> m_raised = new();
    private readonly List<Exception> m_contained = new();

    public PenContextTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    // Records every event of the manager and of its pens as "kind id".
    private void Listen(PenManager manager, string name)
    {
        manager.PenDisconnected += (_, e) => m_raised.Add($"{name} disconnected {e.Pen.Id:x}");
        manager.PenRemoved += (_, e) => m_raised.Add($"{name} removed {e.Pen.KnownId:x}");
        manager.RawDataReceived += (_, e) => m_raised.Add($"{name} raw data {e.Pen.Id:x}");
        manager.PenError += (_, e) => m_raised.Add($"{name} error {e.Pen.Id:x}");
        foreach (QelPen pen in manager.Pens)
        {
            pen.RawDataReceived += (_, _) => m_raised.Add($"{name} pen raw data");
            pen.Error += (_, _) => m_raised.Add($"{name} pen error");
        }
    }

    [Fact]
    public void EveryEventOfATrackedPenFindsItsPenAndEveryPenHasItsOwnNumber()
    {
        int boundBefore = PenContexts.Bound;
        (PenManager manager, SimulatedPen first, SimulatedPen second) = TrackTwo();
        Listen(manager, "manager");
        Assert.Equal(boundBefore + 2, PenContexts.Bound);
        Assert.NotEqual(manager.Pens[0].Context, manager.Pens[1].Context);

        second.SendRawData([1]);
        first.SendError((int)QelError.Device);
        second.Disconnect();
        Pump();

        Assert.Equal(["manager raw data 22", "manager pen raw data", "manager error 11", "manager pen error",
            "manager disconnected 22"], m_raised);
        Assert.All(manager.Pens, pen => Assert.Same(pen, PenContexts.Find(pen.Context)));
        manager.Dispose();
        Assert.Equal(boundBefore, PenContexts.Bound);
        Assert.Empty(m_contained);
    }

    // What is queued for the pen before it is forgotten, or before its manager is released, finds
    // nothing once it is dispatched: no handler runs, nothing fails, and its number is let go at once.
    // (A removal is itself an event: what is queued before it still finds the pen.)
    [Theory]
    [InlineData("forget")]
    [InlineData("dispose")]
    [InlineData("dispose elsewhere")]
    public void EventsQueuedBeforeAForgetOrReleaseFindNothingAndTheNumberIsLetGo(string leaving)
    {
        int boundBefore = PenContexts.Bound;
        (PenManager manager, SimulatedPen first, SimulatedPen second) = TrackTwo();
        first.Disconnect();
        Pump();
        Listen(manager, "manager");
        QelPen pen = manager.Pens[0];
        nint number = pen.Context;

        first.SendError((int)QelError.Device);
        second.SendRawData([1]);
        switch (leaving)
        {
            case "forget":
                manager.Forget(pen);
                break;
            case "dispose":
                manager.Dispose();
                break;
            default:
                EndedThread.RunOrThrow(manager.Dispose);
                break;
        }
        bool managerGone = leaving.StartsWith("dispose", StringComparison.Ordinal);
        if (managerGone)
        {
            // At once, also while the native release waits for the creating thread.
            Assert.Equal(boundBefore, PenContexts.Bound);
        }
        Pump();
        Assert.Equal(boundBefore + (managerGone ? 0 : 1), PenContexts.Bound);

        Assert.Null(PenContexts.Find(number));
        // The other pen's event still arrives while the manager lives.
        string[] expected = leaving switch
        {
            "forget" => ["manager raw data 22", "manager pen raw data"],
            _ => [],
        };
        Assert.Equal(expected.Order(StringComparer.Ordinal), m_raised.Order(StringComparer.Ordinal));
        manager.Dispose();
        Assert.Equal(boundBefore, PenContexts.Bound);
        Assert.Empty(m_contained);
    }

    // The hardest case for a stale number: the manager's release is handed to its thread, and before
    // that thread dispatches, another manager's pens take the very slots it let go. The events queued
    // for the released manager name those slots and must find neither manager's pen.
    [Fact]
    public void NumbersOfAReleasedManagerFindNothingInSlotsThatAnotherManagersPensHaveTaken()
    {
        int boundBefore = PenContexts.Bound;
        (PenManager released, SimulatedPen first, SimulatedPen second) = TrackTwo();
        Listen(released, "released");
        long[] releasedSlots = released.Pens.Select(pen => (long)pen.Context & SlotMask).Order().ToArray();
        first.SendRawData([1]);
        second.SendError((int)QelError.Device);
        EndedThread.RunOrThrow(released.Dispose);

        long[]? takenSlots = null;
        using var tracked = new ManualResetEventSlim();
        using var checkedHere = new ManualResetEventSlim();
        Exception? failure = EndedThread.Run(() =>
        {
            var other = new PenManager();
            Pump();
            Listen(other, "other");
            takenSlots = other.Pens.Select(pen => (long)pen.Context & SlotMask).Order().ToArray();
            tracked.Set();
            checkedHere.Wait();
            other.Dispose();
        }, () =>
        {
            tracked.Wait();
            Pump();
            checkedHere.Set();
        });

        Assert.Null(failure);
        Assert.Equal(releasedSlots, takenSlots);
        Assert.Empty(m_raised);
        Assert.Equal(boundBefore, PenContexts.Bound);
        Assert.Empty(m_contained);
    }

    // A pen that the library announces again (its removal could not be made out) keeps its object
    // and its number, which its new native pen hands back.
    [Fact]
    public void APenAnnouncedAgainKeepsItsNumberOnItsNewNativePen()
    {
        int boundBefore = PenContexts.Bound;
        SimulatedPen simulated = SimulatedPen.Add(0x11, "old");
        (PenManager manager, QelPen pen) = Track(simulated);
        Listen(manager, "manager");
        nint number = pen.Context;
        nint before = pen.Handle;
        SimulatedLibrary.FailNext("QEL_PenGetFWVersion", (int)QelError.Device);
        simulated.Remove();
        Pump();
        SimulatedPen.Add(0x11, "new");
        Pump();
        m_raised.Clear();

        simulated.SendRawData([1]);
        Pump();

        Assert.NotEqual(before, pen.Handle);
        Assert.Equal(number, pen.Context);
        Assert.Equal(["manager raw data 11", "manager pen raw data"], m_raised);
        Assert.Equal(boundBefore + 1, PenContexts.Bound);
        manager.Dispose();
        Assert.Equal(boundBefore, PenContexts.Bound);
    }

    // The arguments of a pen's events that carry only the pen are one object, which cannot change.
    [Fact]
    public void EventsThatCarryOnlyThePenShareOneArgumentsObject()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11, "pen");
        var received = new List<PenEventArgs>();
        using var manager = new PenManager();
        manager.PenAdded += (_, e) => received.Add(e);
        manager.PenDisconnected += (_, e) => received.Add(e);
        manager.PenReconnected += (_, e) => received.Add(e);
        manager.PenRemoved += (_, e) => received.Add(e);
        Pump();
        simulated.Disconnect();
        Pump();
        simulated.Reconnect();
        Pump();
        simulated.Remove();
        Pump();

        Assert.Equal(5, received.Count); // added, disconnected, reconnected; removed as disconnected and removed
        Assert.All(received, e => Assert.Same(received[0], e));
    }
}
