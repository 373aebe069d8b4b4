using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Globalization;
using System.Linq;
using System.Threading.Tasks;
using System.Windows.Threading;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenBoardWpf.Simulation;

/// <summary>
/// A short session played on the board by timer ticks of the window's dispatcher: pens
/// come, change, leave and come back, send data, take a write and a power-off delay
/// through the board while a new pen arrives. After each step the board must have logged
/// the pen event the step causes, naming the step's pen, on the UI thread, and its rows
/// must hold the values of every pen the component tracks; every change notification of
/// the view models must have been raised on the UI thread. The first failure ends it.
/// </summary>
internal sealed class ScriptedSession
{
    // Long enough for a loaded machine under Wine; a pen event normally takes well under a millisecond.
    private static readonly TimeSpan s_eventTimeout = TimeSpan.FromSeconds(10);
    // Between steps, so that each state is painted and can be followed on screen.
    private static readonly TimeSpan s_pace = TimeSpan.FromMilliseconds(150);
    private const ushort Delay = 300;

    private readonly TimeSpan m_linger;
    private readonly List<Step> m_steps = [];
    // Every pen added, in order: the component lists each from its announcement on, also after it has left.
    private readonly List<SimulatedPen> m_announced = [];
    private readonly HashSet<SimulatedPen> m_gone = [];
    // Removed: out of the component's list, and so of the board's.
    private readonly HashSet<SimulatedPen> m_removed = [];
    // The step's first event has arrived, and its second is awaited.
    private bool m_firstSeen;
    private readonly DispatcherTimer m_next = new() { Interval = s_pace };
    private readonly DispatcherTimer m_timeout = new() { Interval = s_eventTimeout };
    private MainWindow? m_window;
    private int m_current = -1;
    private int m_offThreadChanges;
    private Task<bool>? m_setting;
    private Task<PenWriteAcknowledgement?>? m_writing;

    /// <param name="What">What the step does, for the output.</param>
    /// <param name="Act">Does it.</param>
    /// <param name="Expected">The pen event it causes, if any.</param>
    /// <param name="EventPen">The pen that event must name.</param>
    /// <param name="Until">Awaited before <paramref name="Act"/>, on the dispatcher.</param>
    /// <param name="Then">A second event that must follow the first, of the same pen in the same dispatch.</param>
    private sealed record Step(string What, Action Act, PenEventKind? Expected = null, int EventPen = 0, Func<Task>? Until = null,
        PenEventKind? Then = null);

    private ScriptedSession(TimeSpan linger)
    {
        m_linger = linger;
        m_next.Tick += (_, _) => NextStep();
        m_timeout.Tick += (_, _) => Fail($"no '{m_steps[m_current].Expected}' event within {s_eventTimeout.TotalSeconds} s");
    }

    private string? Failure { get; set; }

    /// <summary>Plays the session on a board of its own; 0 when every check held, 1 with the reason on standard error.</summary>
    public static int Play(TimeSpan linger)
    {
        var session = new ScriptedSession(linger);
        session.Add("Pen 1", 84, 4194304, 0, 600);
        int status = Program.Run(session.Attach);
        if (status == Program.Success && session.Failure is null)
        {
            session.Failure = session.m_offThreadChanges != 0
                ? $"{session.m_offThreadChanges} view model changes were raised on another thread than the UI thread"
                : session.m_window!.Board.HandlerFailures != 0 ? $"{session.m_window.Board.HandlerFailures} pen event handlers failed"
                : null;
        }
        if (session.Failure is not null)
        {
            Console.Error.WriteLine("PenBoardWpf: scripted session failed: " + session.Failure);
            return Program.Failure;
        }
        Console.WriteLine($"{session.m_steps.Count} steps, {session.m_window!.Board.Events.Count} pen events, every one on the UI thread naming its pen");
        return status;
    }

    private SimulatedPen Add(string name, ulong battery, ulong free, ulong used, ulong delay)
    {
        SimulatedPen pen = SimulatedBoard.Add(0x00a1b2c3d4e5f601 + (ulong)m_announced.Count, name, battery, free, used, delay);
        m_announced.Add(pen);
        return pen;
    }

    // Before the window's dispatcher first runs: the pen already there is announced as soon as it does.
    private void Attach(MainWindow window)
    {
        m_window = window;
        BoardViewModel board = window.Board;
        board.PropertyChanged += CheckThread;
        board.Pens.CollectionChanged += (_, e) =>
        {
            foreach (PenViewModel row in e.NewItems?.Cast<PenViewModel>() ?? [])
            {
                row.PropertyChanged += CheckThread;
            }
        };
        board.PenEventShown += OnPenEvent;
        SimulatedPen QelPen(int index) => m_announced[index];
        m_steps.AddRange(
        [
            new("the pen already there is announced", () => { }, PenEventKind.Added, 0),
            new("add a second pen", () => Add("Pen 2", 12, 3145728, 1048576, 900), PenEventKind.Added, 1),
            new("Pen 1 runs down while Pen 2 charges; the board's timer reads them", () =>
            {
                QelPen(0)["BatteryRemainingCapacity"] = 63;
                QelPen(1)["BatteryRemainingCapacity"] = 47;
                board.Refresh();
            }),
            new("disconnect the first pen", () => { QelPen(0).Disconnect(); m_gone.Add(QelPen(0)); }, PenEventKind.Disconnected, 0),
            new("reconnect the first pen", () => { QelPen(0).Reconnect(); m_gone.Remove(QelPen(0)); }, PenEventKind.Reconnected, 0),
            new("Pen 2 sends raw data", () => QelPen(1).SendRawData(BoardViewModel.Pattern(64)), PenEventKind.RawData, 1),
            new($"write {BoardViewModel.WriteSize} bytes to Pen 1 through the board", () => m_writing = Chosen(0) ? board.WriteToSelectedAsync() : null,
                PenEventKind.WriteAcknowledged, 0),
            new("the write has reached Pen 1 alone", CheckWritten, Until: () => m_writing!),
            new($"set Pen 2's power-off delay to {Delay}; a third pen comes while it settles", StartSetting, PenEventKind.Added, 2),
            new("the delay has settled on Pen 2 alone", CheckSettled, Until: () => m_setting!),
            new("remove the second pen", () => { QelPen(1).Remove(); m_gone.Add(QelPen(1)); m_removed.Add(QelPen(1)); },
                PenEventKind.Disconnected, 1, Then: PenEventKind.Removed),
        ]);
        NextStep();
    }

    private BoardViewModel Board => m_window!.Board;

    private bool Chosen(int index)
    {
        if (!Board.Select(m_announced[index].Id.ToString("x16", CultureInfo.InvariantCulture)))
        {
            Fail($"the board does not list pen {index + 1}");
            return false;
        }
        return true;
    }

    private void CheckThread(object? sender, PropertyChangedEventArgs e)
    {
        if (!m_window!.Dispatcher.CheckAccess())
        {
            m_offThreadChanges++;
        }
    }

    private async void NextStep()
    {
        m_next.Stop();
        if (Failure is not null)
        {
            return;
        }
        m_current++;
        if (m_current == m_steps.Count)
        {
            Finish();
            return;
        }
        Step step = m_steps[m_current];
        Board.Status = "Scripted session: " + step.What + ".";
        try
        {
            if (step.Until is not null)
            {
                await step.Until();
            }
            step.Act();
        }
        catch (QelException e)
        {
            Fail($"the library failed: {e.Message}");
            return;
        }
        if (step.Expected is null)
        {
            Completed(step);
        }
        else
        {
            m_timeout.Start();
        }
    }

    private void OnPenEvent(PenEventEntry entry)
    {
        if (Failure is not null)
        {
            return;
        }
        Step? step = m_current >= 0 && m_current < m_steps.Count ? m_steps[m_current] : null;
        PenEventKind? awaited = m_firstSeen ? step?.Then : step?.Expected;
        if (step is null || awaited != entry.Kind || !m_timeout.IsEnabled)
        {
            Fail($"an unexpected '{entry.KindText}' event arrived");
            return;
        }
        m_timeout.Stop();
        SimulatedPen named = m_announced[step.EventPen];
        if (!m_window!.Dispatcher.CheckAccess())
        {
            Fail($"the '{entry.KindText}' event ran on another thread than the UI thread");
        }
        else if (entry.PenId != named.Id.ToString("x16", CultureInfo.InvariantCulture))
        {
            Fail($"the '{entry.KindText}' event named {entry.PenId}, not {named.Id:x16}");
        }
        else if (step.EventPen == 2 && m_setting is not { IsCompleted: false })
        {
            Fail("the third pen waited for the power-off delay to settle");
        }
        else if (!m_firstSeen && step.Then is not null)
        {
            m_firstSeen = true;
            m_timeout.Start();
        }
        else
        {
            m_firstSeen = false;
            Completed(step);
        }
    }

    private void Completed(Step step)
    {
        if (Failure is not null)
        {
            return;
        }
        string[] shown = [.. Board.Pens.Select(p => Describe(p.Id, p.Name, p.IsConnected, p.Battery, p.FreeMemory, p.UsedMemory, p.PowerOffDelay))];
        string[] expected = [.. m_announced.Where(pen => !m_removed.Contains(pen)).Select(Expected)];
        if (!shown.SequenceEqual(expected))
        {
            Fail($"the board shows '{string.Join("; ", shown)}', but the pens are '{string.Join("; ", expected)}'");
            return;
        }
        string result = step.Expected is null ? "" : $" -> {Board.Events[^1].KindText} of {Board.Events[^1].PenName}";
        Console.WriteLine($"{step.What}{result}; board shows {string.Join("; ", shown)}");
        m_next.Start();
    }

    // Sets the delay as the button does, then adds a pen while it settles: its event
    // can reach the board only if the wait does not hold the dispatcher.
    private void StartSetting()
    {
        if (!Chosen(1))
        {
            return;
        }
        Board.DelayInput = Delay;
        m_setting = Board.SetSelectedPowerOffDelayAsync();
        if (m_setting.IsCompleted || !Board.IsSettingDelay || Board.SetDelayCommand.CanExecute(null))
        {
            Fail("the board did not show the setter busy while the delay settles: " + Board.Status);
            return;
        }
        Add("Pen 3", 100, 4194304, 0, 600);
    }

    // The simulated library keeps a hash of what each pen was last given.
    private void CheckWritten()
    {
        uint hash = 2166136261;
        foreach (byte b in BoardViewModel.Pattern(BoardViewModel.WriteSize))
        {
            hash = unchecked((hash ^ b) * 16777619);
        }
        if (m_writing!.Result is not { Bytes: BoardViewModel.WriteSize })
        {
            Fail($"the write came back as {m_writing.Result?.ToString() ?? "nothing"}: " + Board.Status);
        }
        else if (m_announced[0]["LastWriteHash"] != hash || m_announced[1]["LastWriteHash"] != 0)
        {
            Fail("the write did not reach the first pen alone");
        }
    }

    private void CheckSettled()
    {
        if (!m_setting!.Result)
        {
            Fail("the board could not set the power-off delay: " + Board.Status);
        }
        else if ((m_announced[0]["AutoPowerOffDelay"], m_announced[1]["AutoPowerOffDelay"], m_announced[2]["AutoPowerOffDelay"]) != (600, Delay, 600))
        {
            Fail("the power-off delay did not reach the second pen alone");
        }
    }

    private void Finish()
    {
        int expected = m_steps.Count(step => step.Expected is not null) + m_steps.Count(step => step.Then is not null);
        if (Board.Events.Count != expected)
        {
            Fail($"{Board.Events.Count} pen events arrived, {expected} expected");
            return;
        }
        Board.Status = $"Scripted session played: {m_steps.Count} steps, {Board.Events.Count} pen events.";
        Console.WriteLine("session played");
        Console.Out.Flush();
        var close = new DispatcherTimer { Interval = m_linger > TimeSpan.Zero ? m_linger : TimeSpan.FromMilliseconds(1) };
        close.Tick += (_, _) =>
        {
            close.Stop();
            m_window!.Close();
        };
        close.Start();
    }

    private void Fail(string reason)
    {
        if (Failure is not null)
        {
            return;
        }
        m_next.Stop();
        m_timeout.Stop();
        string step = m_current >= 0 && m_current < m_steps.Count ? $"step {m_current + 1} ({m_steps[m_current].What}): " : "";
        Failure = step + reason;
        m_window!.Close();
    }

    // The pen as the board should show it: the values it holds while it is connected.
    private string Expected(SimulatedPen pen) => m_gone.Contains(pen)
        ? Describe(pen.Id.ToString("x16", CultureInfo.InvariantCulture), PenName(pen), false, null, null, null, null)
        : Describe(pen.Id.ToString("x16", CultureInfo.InvariantCulture), PenName(pen), true, (byte)pen["BatteryRemainingCapacity"],
            (uint)pen["FreeStrokesMemory"], (uint)pen["UsedStrokesMemory"], (ushort)pen["AutoPowerOffDelay"]);

    private string PenName(SimulatedPen pen) => $"Pen {m_announced.IndexOf(pen) + 1}";

    private static string Describe(string id, string name, bool connected, byte? battery, uint? free, uint? used, ushort? delay) =>
        connected
            ? string.Create(CultureInfo.InvariantCulture, $"{name} {id} battery {battery} %, free {free}, used {used}, power-off {delay}")
            : $"{name} {id} not connected";
}
