using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A pen's own events, with no handler on the manager's: each is raised for its pen alone, and
/// an event that no one handles anywhere is passed over without a failure.
/// </summary>
public sealed class PenOwnEventTests : SimulatedLibraryTest
{
    private readonly List<Exception> m_contained = new();

    public PenOwnEventTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    // Subscribes the recorder to one of the pen's events, and makes the library raise that event.
    private sealed record Kind(Action<QelPen, EventHandler<EventArgs>> Subscribe, Action<QelPen, SimulatedPen> Raise);

    private static readonly Dictionary<string, Kind> s_kinds = new()
    {
        ["disconnected"] = new((pen, record) => pen.Disconnected += (s, e) => record(s, e), (_, simulated) => Leave(simulated, removed: false)),
        ["reconnected"] = new((pen, record) => pen.Reconnected += (s, e) => record(s, e), (_, simulated) =>
        {
            Leave(simulated, removed: false);
            simulated.Reconnect();
            Pump();
        }),
        ["removed"] = new((pen, record) => pen.Removed += (s, e) => record(s, e), (_, simulated) => Leave(simulated, removed: true)),
        ["raw data"] = new((pen, record) => pen.RawDataReceived += (s, e) => record(s, e), (_, simulated) =>
        {
            simulated.SendRawData(new byte[] { 7 });
            Pump();
        }),
        ["write acknowledged"] = new((pen, record) => pen.WriteAcknowledged += (s, e) => record(s, e), (pen, _) =>
        {
            GC.KeepAlive(pen.WriteAsync(new byte[] { 7 }, TestContext.Current.CancellationToken));
            Pump();
        }),
        ["error"] = new((pen, record) => pen.Error += (s, e) => record(s, e), (_, simulated) =>
        {
            simulated.SendError((int)QelError.Device);
            Pump();
        }),
    };

    public static TheoryData<string> Kinds => new(s_kinds.Keys);

    [Theory]
    [MemberData(nameof(Kinds))]
    public void APensOwnHandlerAloneIsRaisedForItsPenOnly(string kind)
    {
        var (manager, first, second) = TrackTwo();
        using (manager)
        {
            var raised = new List<(object? Sender, string For)>();
            foreach (QelPen pen in manager.Pens)
            {
                string name = pen.Name;
                s_kinds[kind].Subscribe(pen, (sender, _) => raised.Add((sender, name)));
            }
            QelPen raisedFor = manager.Pens[0];

            s_kinds[kind].Raise(raisedFor, first);

            Assert.Equal(new[] { ((object?)raisedFor, "first") }, raised);
            Assert.Empty(m_contained);
            GC.KeepAlive(second);
        }
    }

    [Theory]
    [MemberData(nameof(Kinds))]
    public void AnEventThatNoOneHandlesIsPassedOver(string kind)
    {
        var (manager, first, _) = TrackTwo();
        using (manager)
        {
            s_kinds[kind].Raise(manager.Pens[0], first);

            Assert.Empty(m_contained);
        }
    }
}
