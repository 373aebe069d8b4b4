using System.Linq;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Samples.PenBoardWpf.Tests;

/// <summary>The setter and the write on the chosen pen: awaited without holding the thread, and on that pen alone.</summary>
public sealed class CommandTests : BoardTest
{
    [Fact]
    public void DelaySettlesWhileEventsGoOnArrivingOnTheChosenPenAlone()
    {
        SimulatedPen first = AddPen(0x11, "first", delay: 600);
        SimulatedPen second = AddPen(0x22, "second", delay: 900);
        BoardViewModel board = Start();
        Assert.True(board.Select("0000000000000022"));
        board.DelayInput = 300;
        int canExecuteChanges = 0;
        board.SetDelayCommand.CanExecuteChanged += (_, _) => canExecuteChanges++;

        Task<bool> setting = board.SetSelectedPowerOffDelayAsync();
        Assert.False(setting.IsCompleted);
        Assert.True(board.IsSettingDelay);
        Assert.False(board.SetDelayCommand.CanExecute(null));
        // A pen that comes while the delay settles is shown before the wait is over.
        AddPen(0x33, "third");
        PumpUntil(() => board.Pens.Count == 3, "the third pen is announced while the delay settles");
        Assert.False(setting.IsCompleted);

        Assert.True(Await(setting, "the delay settles"));
        Assert.Equal((600ul, 300ul, 600ul), (first["AutoPowerOffDelay"], second["AutoPowerOffDelay"], board.Pens[2].Pen.AutoPowerOffDelay));
        Assert.Equal((ushort?)300, board.Pens[1].PowerOffDelay);
        Assert.Contains("PowerOffDelay", ChangesOf(board.Pens[1]));
        Assert.False(board.IsSettingDelay);
        Assert.True(board.SetDelayCommand.CanExecute(null));
        Assert.True(canExecuteChanges >= 2, "the button was told when the setter went off and back on");
        Assert.StartsWith("Power-off delay of second set to 300", board.Status);
        AssertAllOnUiThread();
    }

    [Fact]
    public void WriteReachesTheChosenPenAloneAndIsLoggedAsItsAcknowledgement()
    {
        SimulatedPen first = AddPen(0x11, "first");
        SimulatedPen second = AddPen(0x22, "second");
        BoardViewModel board = Start();
        Assert.True(board.Select("0000000000000011"));

        Task<PenWriteAcknowledgement?> writing = board.WriteToSelectedAsync();
        Assert.True(board.IsWriting);
        Assert.False(board.WriteCommand.CanExecute(null));
        PenWriteAcknowledgement? acknowledged = Await(writing, "the write is acknowledged");

        Assert.Equal((uint)BoardViewModel.WriteSize, acknowledged?.Bytes);
        Assert.Equal(Fnv1a(BoardViewModel.Pattern(BoardViewModel.WriteSize)), first["LastWriteHash"]);
        Assert.Equal(0ul, second["LastWriteHash"]);
        PenEventEntry entry = board.Events.Last();
        Assert.Equal((PenEventKind.WriteAcknowledged, "first", $"buffer {acknowledged?.BufferId}, 64 bytes"),
            (entry.Kind, entry.PenName, entry.Detail));
        Assert.False(board.IsWriting);
        Assert.True(board.WriteCommand.CanExecute(null));
        AssertAllOnUiThread();
    }

    [Fact]
    public void CommandsAreOnOnlyForAChosenPenThatIsConnected()
    {
        SimulatedPen pen = AddPen(0x11, "first");
        BoardViewModel board = Start();
        int changes = 0;
        board.WriteCommand.CanExecuteChanged += (_, _) => changes++;

        bool noneChosen = board.WriteCommand.CanExecute(null) || board.SetDelayCommand.CanExecute(null);
        Assert.True(board.Select("0000000000000011"));
        bool chosen = board.WriteCommand.CanExecute(null) && board.SetDelayCommand.CanExecute(null);
        int changesBefore = changes;
        pen.Disconnect();
        PumpUntil(() => !board.Pens[0].IsConnected, "the disconnection is shown");
        bool disconnected = board.WriteCommand.CanExecute(null) || board.SetDelayCommand.CanExecute(null);

        Assert.Equal((false, true, false), (noneChosen, chosen, disconnected));
        Assert.True(changes > changesBefore, "the disconnection told the buttons to ask again");
        Assert.False(board.Select("00000000000000ff"));
        Assert.Null(board.SelectedPen);
    }

    [Fact]
    public async Task CommandsRefuseWithoutAConnectedPenAndSayWhy()
    {
        SimulatedPen pen = AddPen(0x11, "first");
        BoardViewModel board = Start();
        board.Select("0000000000000011");
        pen.Disconnect();
        PumpUntil(() => !board.Pens[0].IsConnected, "the disconnection is shown");

        Assert.False(await board.SetSelectedPowerOffDelayAsync());
        Assert.Equal("Choose a connected pen in the list first.", board.Status);
        Assert.Null(await board.WriteToSelectedAsync());
        Assert.Equal(600ul, pen["AutoPowerOffDelay"]);
        Assert.Equal(0ul, pen["LastWriteHash"]);
    }

    // The simulated library keeps this hash of what each pen was last given.
    private static ulong Fnv1a(byte[] data)
    {
        uint hash = 2166136261;
        foreach (byte b in data)
        {
            hash = unchecked((hash ^ b) * 16777619);
        }
        return hash;
    }
}
