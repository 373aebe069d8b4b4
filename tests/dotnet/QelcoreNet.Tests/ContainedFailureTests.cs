using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Library failures that the component contains while it dispatches pen events,
/// where no call of the application could receive them: each reaches
/// <see cref="MessageLoop.ContainedException"/> as a <see cref="QelException"/>.
/// </summary>
public sealed class ContainedFailureTests : SimulatedLibraryTest
{
    private const int NoMemory = -3;
    private const int NotifyFailed = -8;
    private const int DeviceFailure = -9;
    private const int InvalidHandle = unchecked((int)0x80070006);

    private readonly List<Exception> m_contained = new();

    public ContainedFailureTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    private QelException SingleContained(int code, string where)
    {
        QelException failure = Assert.IsType<QelException>(Assert.Single(m_contained));
        Assert.Equal(code, failure.Code);
        Assert.Contains(where, failure.Source);
        return failure;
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
        Assert.StartsWith("Invalid handle", query.Message);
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
