using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Library failures that the component contains while it dispatches pen events,
/// where no call of the application could receive them: each reaches
/// <see cref="MessageLoop.ContainedException"/> as a <see cref="QelException"/>, sent by the
/// object whose event it was.
/// </summary>
public sealed class ContainedFailureTests : SimulatedLibraryTest
{
    private const int NoMemory = -3;
    private const int NotifyFailed = -8;
    private const int DeviceFailure = -9;
    private const int InvalidHandle = unchecked((int)0x80070006);

    private readonly List<(object Sender, Exception Failure)> m_contained = new();

    public ContainedFailureTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) =>
        m_contained.Add((sender, (Exception)e.ExceptionObject));

    // The one failure contained so far, of that code and place; returns who sent it.
    private object SingleContained(int code, string where)
    {
        (object sender, Exception contained) = Assert.Single(m_contained);
        QelException failure = Assert.IsType<QelException>(contained);
        Assert.Equal(code, failure.Code);
        Assert.Contains(where, failure.Source);
        return sender;
    }

    // Whether an object of s_makers tracks the simulated pen, connected.
    private static bool TracksThePen(IDisposable made) => made switch
    {
        PenManager manager => manager.Pens is [{ IsConnected: true }],
        QelNet qel => qel.IsConnected(),
        _ => throw new ArgumentException("neither a manager nor a QelNet", nameof(made)),
    };

    // A manager, a QelNet and another manager, in the order of making.
    private static readonly Func<IDisposable>[] s_makers =
    {
        () => new PenManager(),
        () => new QelNet(),
        () => new PenManager(),
    };

    // Each object is announced the pen present when it is made, and only it. Those before the
    // failing one have theirs dispatched; the failing one's comes first of those still queued,
    // so the one failing set-up is its own. The QelNet is the current instance throughout.
    [Theory]
    [InlineData(0)]
    [InlineData(1)]
    [InlineData(2)]
    public void FailedSetUpOfANewPenIsSentByTheObjectItWasAnnouncedTo(int failing)
    {
        SimulatedPen.Add(9);
        var made = new List<IDisposable>();
        try
        {
            for (int i = 0; i < s_makers.Length; ++i)
            {
                made.Add(s_makers[i]());
                if (i < failing)
                {
                    Pump();
                }
            }
            SimulatedLibrary.FailNext("QEL_PenId", NoMemory);

            Pump();

            Assert.Same(made[failing], SingleContained(NoMemory, "handling"));
            for (int i = 0; i < made.Count; ++i)
            {
                Assert.Equal(i != failing, TracksThePen(made[i]));
            }
        }
        finally
        {
            made.ForEach(static each => each.Dispose());
        }
    }

    // The pen's registrations are notified in the order they were made: the first manager's
    // pen hears of the reconnection first, and its identifier is the one lost.
    [Fact]
    public void FailedReconnectionOfAManagersPenIsSentByThatManager()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var first = new PenManager();
        Pump();
        using QelNet qel = CreatePumped();
        using var second = new PenManager();
        Pump();
        pen.Disconnect();
        Pump();
        SimulatedLibrary.FailNext("QEL_DuplicateHandle", NoMemory);

        pen.Reconnect();
        Pump();

        Assert.Same(first, SingleContained(NoMemory, "handling"));
        Assert.Equal(InvalidHandle, Assert.Throws<QelException>(() => Assert.Single(first.Pens).Id).Code);
        Assert.Equal(9ul, Assert.Single(second.Pens).Id);
    }

    // The QelNet made last is the one whose handlers hear every pen event, but its failures
    // are its own: a live QelNet's failure is never sent by one that has been disposed.
    [Fact]
    public void FailureOfALiveQelNetIsNotSentByTheDisposedOneMadeAfterIt()
    {
        using QelNet live = CreatePumped();
        new QelNet().Dispose();
        SimulatedLibrary.FailNext("QEL_PenId", NoMemory);

        SimulatedPen.Add(9);
        Pump();

        Assert.Same(live, SingleContained(NoMemory, "handling"));
    }

    // Disposed from another thread, the object's release waits behind its announcement on
    // the creating thread: the set-up that fails then belongs to no live object.
    [Theory]
    [InlineData(0)]
    [InlineData(1)]
    public void FailureOfADisposedObjectWhoseReleaseIsStillToComeIsSentByMessageLoop(int maker)
    {
        SimulatedPen.Add(9);
        IDisposable disposed = s_makers[maker]();
        EndedThread.RunOrThrow(disposed.Dispose);
        SimulatedLibrary.FailNext("QEL_PenId", NoMemory);

        Pump();

        Assert.Same(typeof(MessageLoop), SingleContained(NoMemory, "handling"));
    }

    [Theory]
    [InlineData("QEL_PenId", NoMemory)]
    [InlineData("QEL_RegisterNotification", NotifyFailed)]
    public void NewPenWhoseSetUpFailsIsReportedAndNotTracked(string function, int code)
    {
        using var qel = CreatePumped();
        var announced = 0;
        qel.m_onNewPen = () => announced++;
        SimulatedLibrary.FailNext(function, code);

        SimulatedPen.Add(9);
        Pump();

        SingleContained(code, "handling");
        Assert.False(qel.IsConnected());
        Assert.Equal(0, announced);
    }

    [Fact]
    public void ReconnectionWhoseIdentifierCannotBeDuplicatedIsReportedAndLaterQueriesSayInvalidHandle()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        using var qel = CreatePumped();
        pen.Disconnect();
        Pump();
        SimulatedLibrary.FailNext("QEL_DuplicateHandle", NoMemory);

        pen.Reconnect();
        Pump();

        SingleContained(NoMemory, "handling");
        Assert.True(qel.IsConnected());
        string id = "";
        long battery = 0, free = 0, used = 0, off = 0;
        var query = Assert.Throws<QelException>(() => qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref off));
        Assert.Equal(InvalidHandle, query.Code);
        Assert.StartsWith("QEL_IdToNum failed for a pen whose identifier could not be read: Invalid handle", query.Message);
    }

    [Fact]
    public void EventThatCannotBeClosedAfterItsHandlingIsReported()
    {
        SimulatedPen pen = SimulatedPen.Add(9);
        var qel = CreatePumped();
        pen.Disconnect();
        // A disconnection asks the library for nothing but the close of its event.
        SimulatedLibrary.FailNext("QEL_CloseHandle", DeviceFailure);

        Pump();

        SingleContained(DeviceFailure, "closing");
        Assert.False(qel.IsConnected());
        qel.Dispose();
        // The refused close leaves its event open, and nothing here can name it to
        // close it: it must be all that is left before the library starts afresh.
        Assert.Equal(1u, SimulatedLibrary.OpenHandles);
        Assert.Equal(1u, SimulatedLibrary.EventsOutstanding);
        SimulatedLibrary.ResetDiscardingHandles();
    }

    [Fact]
    public void ComponentsOwnInvalidHandleCodeIsDescribedAsAnInvalidHandle()
    {
        var failure = new QelException(InvalidHandle);
        Assert.StartsWith("Invalid handle", failure.Message);
        Assert.DoesNotContain("Unknown", failure.Message);
    }
}
