using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The three handler fields and how pen events reach them.</summary>
public sealed class HandlerTests : SimulatedLibraryTest
{
    private readonly List<string> m_calls = new();
    private readonly List<Exception> m_contained = new();

    public HandlerTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    private PenEventHandler Record(string name) => () => m_calls.Add(name);

    [Fact]
    public void EachFieldIsInvokedForItsEventWithTheStateAlreadyUpdated()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = new QelNet();
        qel.m_onNewPen = () => m_calls.Add("new:" + qel.IsConnected());
        qel.m_onPenDisconnect = () => m_calls.Add("disconnect:" + qel.IsConnected());
        qel.m_onPenReconnect = () => m_calls.Add("reconnect:" + qel.IsConnected());

        Pump();
        pen.Disconnect();
        Pump();
        pen.Reconnect();
        Pump();

        Assert.Equal(new[] { "new:True", "disconnect:False", "reconnect:True" }, m_calls);
    }

    [Fact]
    public void NullFieldsInvokeNothingAndEventsAreStillHandled()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = CreatePumped();
        pen.Disconnect();
        Pump();
        Assert.False(qel.IsConnected());
        pen.Reconnect();
        Pump();
        Assert.True(qel.IsConnected());
        Assert.Empty(m_contained);
    }

    [Fact]
    public void CombinedHandlersAreCalledInOrderAndTheValueAtTheEventCounts()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = CreatePumped();
        PenEventHandler b = Record("b");
        qel.m_onPenDisconnect = Record("a");
        qel.m_onPenDisconnect += b;
        qel.m_onPenDisconnect += Record("c");
        pen.Disconnect(); // the value is read when the event is dispatched
        qel.m_onPenDisconnect -= b;

        Pump();

        Assert.Equal(new[] { "a", "c" }, m_calls);
    }

    [Fact]
    public void ThrowingHandlerIsContainedReportedAndStopsLaterCombinedOnes()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        var failure = new InvalidOperationException("application fault");
        using var qel = new QelNet();
        qel.m_onNewPen = Record("first");
        qel.m_onNewPen += () => throw failure;
        qel.m_onNewPen += Record("after");
        qel.m_onPenDisconnect = Record("disconnect");

        Pump();

        Assert.Equal(new[] { "first" }, m_calls);
        Assert.Same(failure, Assert.Single(m_contained));
        Assert.True(qel.IsConnected()); // the pen stays tracked, with its callbacks
        pen.Disconnect();
        Pump();
        Assert.Equal(new[] { "first", "disconnect" }, m_calls);
    }

    [Fact]
    public void EventsOfTheFirstInstancesPensCallTheSecondInstancesHandlers()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var first = CreatePumped();
        first.m_onPenDisconnect = Record("first");
        using var second = new QelNet();
        second.m_onPenDisconnect = Record("second");

        Assert.True(first.IsConnected());
        Assert.False(second.IsConnected()); // its announcement is not dispatched yet
        Assert.Same(second, QelNet.m_ptrQelNet);

        pen.Disconnect();
        Pump();

        Assert.DoesNotContain("first", m_calls);
        Assert.Contains("second", m_calls);
        Assert.False(first.IsConnected());
    }

    [Fact]
    public void ForwardingWithoutACurrentInstanceInvokesNothing()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = CreatePumped();
        qel.m_onPenDisconnect = Record("disconnect");
        QelNet.m_ptrQelNet = null;

        pen.Disconnect();
        Pump();

        Assert.Empty(m_calls);
        Assert.False(qel.IsConnected());
    }

    [Fact]
    public void RawDataErrorsAndOtherEventsCallNoHandler()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = CreatePumped();
        qel.m_onNewPen = qel.m_onPenDisconnect = qel.m_onPenReconnect = Record("any");

        pen.SendRawData(new byte[] { 1, 2, 3 });
        pen.SendError(-9);
        pen.SendEvent(103, 1, 3);
        SimulatedLibrary.SendManagerError(-9);
        Pump();

        Assert.Empty(m_calls);
        Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        Assert.True(qel.IsConnected());
    }

    [Fact]
    public void PensPostedFromTheLibrarysThreadArriveWhenTheCreatingThreadDispatches()
    {
        using var qel = new QelNet();
        qel.m_onNewPen = Record("new");
        SimulatedLibrary.SetAsync(true);
        SimulatedPen.Add(1);
        SimulatedPen.Add(2);
        SimulatedLibrary.WaitIdle();

        Pump();

        Assert.Equal(new[] { "new", "new" }, m_calls);
        Assert.True(qel.IsConnected());
    }
}
