using System;
using System.Linq;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Samples.PenBoardWpf.Tests;

/// <summary>What each pen event does to the board: its row, its line of the log, and the thread of every change.</summary>
public sealed class PenEventTests : BoardTest
{
    private static readonly string[] s_allValues = ["IsConnected", "Battery", "FreeMemory", "UsedMemory", "PowerOffDelay"];

    /// <param name="Before">Done, and dispatched, before the event.</param>
    /// <param name="Act">Makes the pen raise the event.</param>
    /// <param name="RowChanges">The values of the pen's row that the event changes, in the order raised.</param>
    public sealed record EventCase(string Name, Action<SimulatedPen> Before, Action<SimulatedPen> Act, PenEventKind Kind,
        string Detail, string[] RowChanges)
    {
        public override string ToString() => Name;
    }

    public static TheoryData<EventCase> Cases() =>
    [
        new EventCase("disconnection", _ => { }, pen => pen.Disconnect(), PenEventKind.Disconnected, "not connected", s_allValues),
        new EventCase("reconnection", pen => pen.Disconnect(), pen => pen.Reconnect(), PenEventKind.Reconnected, "battery 63 %, off 900",
            s_allValues),
        new EventCase("raw data", _ => { }, pen => pen.SendRawData(BoardViewModel.Pattern(64)), PenEventKind.RawData, "64 bytes, end of data", []),
        new EventCase("pen error", _ => { }, pen => pen.SendError(-9), PenEventKind.PenError, "code -9 (Device)", []),
        // A value that changed without an event is shown with the next event of its pen.
        new EventCase("raw data after the battery ran down", _ => { }, pen =>
        {
            pen["BatteryRemainingCapacity"] = 40;
            pen.SendRawData(BoardViewModel.Pattern(8), endOfData: false);
        }, PenEventKind.RawData, "8 bytes", ["Battery"]),
    ];

    [Theory]
    [MemberData(nameof(Cases))]
    public void EventChangesItsPensRowAndLogsItOnTheDispatchingThread(EventCase c)
    {
        AddPen(0x11, "first");
        SimulatedPen second = AddPen(0x22, "second", battery: 63, delay: 900);
        BoardViewModel board = Start();
        c.Before(second);
        Pump();
        PenViewModel row = board.Pens[1];
        int logged = board.Events.Count;
        Notifications.Clear();

        c.Act(second);
        PumpUntil(() => board.Events.Count > logged, $"the {c.Name} is logged");

        PenEventEntry entry = Assert.Single(board.Events.Skip(logged));
        Assert.Equal((c.Kind, "second", "0000000000000022", c.Detail), (entry.Kind, entry.PenName, entry.PenId, entry.Detail));
        Assert.Equal(c.RowChanges, ChangesOf(row));
        // The other pen's row is read again, and has nothing to say.
        Assert.Empty(ChangesOf(board.Pens[0]));
        Assert.Contains("Events", ChangesOf(board.Events));
        Assert.Contains("Status", ChangesOf(board));
        AssertAllOnUiThread();
    }

    [Fact]
    public void PensAreRowsInTheOrderAnnouncedWithTheirValuesAndARemovedOneLeaves()
    {
        AddPen(0x11, "first", battery: 84, free: 4194304, used: 0, delay: 600);
        SimulatedPen second = AddPen(0x22, "second", battery: 12, free: 3145728, used: 1048576, delay: 900);
        BoardViewModel board = Start();

        AddPen(0x33, "third", battery: 100);
        PumpUntil(() => board.Pens.Count == 3, "the third pen is announced");
        Assert.True(board.Select("0000000000000022"));
        second.Remove();
        PumpUntil(() => board.Pens.Count == 2, "the second pen's removal is shown");

        Assert.Equal(
            [
                ("0000000000000011", "first", true, (byte?)84, (uint?)4194304, (uint?)0, (ushort?)600),
                ("0000000000000033", "third", true, 100, 4096, 0, 600),
            ],
            board.Pens.Select(p => (p.Id, p.Name, p.IsConnected, p.Battery, p.FreeMemory, p.UsedMemory, p.PowerOffDelay)));
        Assert.Equal([PenEventKind.Added, PenEventKind.Added, PenEventKind.Added, PenEventKind.Disconnected, PenEventKind.Removed],
            board.Events.Select(e => e.Kind));
        Assert.Equal(["first", "second", "third", "second", "second"], board.Events.Select(e => e.PenName));
        Assert.Null(board.SelectedPen);
        Assert.Equal("2 pens tracked, 2 connected", board.Summary);
        AssertAllOnUiThread();
    }

    // A disconnected pen that has not gone keeps its row, not connected.
    [Fact]
    public void ADisconnectedPenStaysInItsPlace()
    {
        AddPen(0x11, "first");
        SimulatedPen second = AddPen(0x22, "second");
        BoardViewModel board = Start();
        second.Disconnect();
        PumpUntil(() => !board.Pens[1].IsConnected, "the disconnection is shown");
        Assert.Equal([("first", true), ("second", false)], board.Pens.Select(p => (p.Name, p.IsConnected)));
        Assert.Equal("2 pens tracked, 1 connected", board.Summary);
    }

    [Fact]
    public void RefreshShowsWhatChangedWithoutAnEventAndOnlyThat()
    {
        SimulatedPen pen = AddPen(0x11, "first", battery: 84, used: 0);
        BoardViewModel board = Start();
        PenViewModel row = Assert.Single(board.Pens);
        Notifications.Clear();

        pen["BatteryRemainingCapacity"] = 61;
        pen["UsedStrokesMemory"] = 2048;
        board.Refresh();
        board.Refresh();

        Assert.Equal(((byte?)61, (uint?)2048), (row.Battery, row.UsedMemory));
        // The second refresh found nothing new, so raised nothing.
        Assert.Equal(["Battery", "UsedMemory"], ChangesOf(row));
        Assert.Single(board.Events); // the announcement alone
    }
}
