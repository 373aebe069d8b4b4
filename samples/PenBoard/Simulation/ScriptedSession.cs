using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard.Simulation;

/// <summary>
/// A short session played on the board by timer ticks of the form's own loop: two
/// simulated pens change independently (one runs down while the other charges, one
/// leaves and comes back while the other stays), each sends data or an error, a third
/// comes and the second goes, leaving the board's list,
/// and the second pen's power-off delay is set through the board. After each step the
/// board must have received the pen event the step causes, naming the step's pen, on
/// its own thread, and must show every pen the component tracks with the values that
/// pen holds. The first failure ends the session.
/// </summary>
internal sealed class ScriptedSession : IDisposable
{
    // Long enough for a loaded machine under Wine; a pen event normally takes well under a millisecond.
    private const int EventTimeoutMs = 10_000;
    // Between steps, so that each state is painted and can be followed on screen.
    private const int PaceMs = 150;
    private const int Delay = 300;

    private readonly SimulatedPens m_pens;
    private readonly TextWriter m_output;
    private readonly TimeSpan m_linger;
    private readonly List<Step> m_steps = [];
    // Every pen added, in order: the component lists each from its announcement until it is removed.
    private readonly List<BoardPen> m_announced = [];
    private readonly Timer m_next = new() { Interval = PaceMs };
    private readonly Timer m_timeout = new() { Interval = EventTimeoutMs };
    private BoardForm? m_board;
    private SimulationPanel? m_panel;
    private int m_current = -1;
    private readonly BoardPen m_alpha;
    private BoardPen? m_beta;
    private BoardPen? m_gamma;
    private Task<bool>? m_setting;
    private Task<PenWriteAcknowledgement?>? m_writing;
    // The step's first event has arrived, and its second is awaited.
    private bool m_firstSeen;

    /// <param name="What">What the step does, for the output.</param>
    /// <param name="Act">Does it.</param>
    /// <param name="Expected">The pen event it causes, if any.</param>
    /// <param name="EventPen">The pen that event must name.</param>
    /// <param name="Until">Awaited before <paramref name="Act"/>, on the form's loop.</param>
    /// <param name="WhileSetting">The event must arrive while the power-off delay settles.</param>
    /// <param name="Detail">What a raw data or error event must say.</param>
    /// <param name="Then">A second event that must follow the first, of the same pen in the same dispatch.</param>
    private sealed record Step(string What, Action Act, PenEventKind? Expected = null, Func<BoardPen>? EventPen = null,
        Func<Task>? Until = null, bool WhileSetting = false, string? Detail = null, PenEventKind? Then = null);

    /// <summary>Adds the pen that is there before the component starts, which is then announced to it.</summary>
    public ScriptedSession(SimulatedPens pens, TextWriter output, TimeSpan linger)
    {
        m_pens = pens;
        m_output = output;
        m_linger = linger;
        m_alpha = Announced(pens.Add(new PenValues(84, 3950, 4194304, 0, 600)));
        m_next.Tick += (_, _) => NextStep();
        m_timeout.Tick += (_, _) => Fail($"no '{m_steps[m_current].Expected?.Text()}' event within {EventTimeoutMs} ms");
    }

    /// <summary>Why the session failed; null while it has not.</summary>
    public string? Failure { get; private set; }

    /// <summary>Steps played to the end.</summary>
    public int StepsDone { get; private set; }

    /// <summary>Starts the session on a board whose loop has not yet run.</summary>
    public void Attach(BoardForm board, SimulationPanel panel)
    {
        m_board = board;
        m_panel = panel;
        BoardPen Alpha() => m_alpha;
        BoardPen Beta() => m_beta!;
        BoardPen Gamma() => m_gamma!;
        m_steps.AddRange(
        [
            new("the pen already there is announced", () => { }, PenEventKind.NewPen, Alpha),
            new("add a second pen", () => m_beta = Announced(panel.Add(new PenValues(12, 3480, 3145728, 1048576, 900))),
                PenEventKind.NewPen, Beta),
            new("Pen 1 runs down while Pen 2 charges", () =>
            {
                panel.Set(Alpha(), new PenValues(63, 3800, 3670016, 524288, 600));
                panel.Set(Beta(), new PenValues(47, 3730, 3145728, 1048576, 900));
            }),
            new("disconnect the first pen", () => panel.Disconnect(Alpha()), PenEventKind.Disconnected, Alpha),
            new("Pen 2 charges on while Pen 1 is away", () => panel.Set(Beta(), new PenValues(64, 3840, 3145728, 1048576, 900))),
            new("reconnect the first pen", () => panel.Reconnect(Alpha()), PenEventKind.Reconnected, Alpha),
            new("Pen 2 sends raw data", () => panel.SendRawData(Beta(), 64), PenEventKind.RawData, Beta, Detail: "64 bytes, end of data"),
            new("Pen 1 reports an error", () => panel.SendError(Alpha(), -9), PenEventKind.PenError, Alpha, Detail: "code -9 (Device)"),
            new($"write {BoardForm.WriteSize} bytes to Pen 1 through the board", StartWriting, PenEventKind.WriteAcknowledged, Alpha,
                Detail: $"buffer 1, {BoardForm.WriteSize} bytes"),
            new("the write has reached Pen 1 alone", CheckWritten, Until: () => m_writing!),
            new($"set Pen 2's power-off delay to {Delay}; a third pen comes while it settles", StartSetting,
                PenEventKind.NewPen, Gamma, WhileSetting: true),
            new("the delay has settled on Pen 2 alone", CheckSettled, Until: () => m_setting!),
            new("Pen 1 runs down further", () => panel.Set(Alpha(), new PenValues(48, 3710, 2621440, 1572864, 600))),
            new("remove the second pen", () => panel.Remove(Beta()), PenEventKind.Disconnected, Beta, Then: PenEventKind.Removed),
        ]);
        board.PenEventShown += OnPenEvent;
        // The first step waits for the announcement that the form's loop dispatches
        // as soon as it runs, before the form is even shown.
        NextStep();
    }

    /// <summary>Releases the session's timers; the form they ticked on has closed.</summary>
    public void Dispose()
    {
        m_next.Dispose();
        m_timeout.Dispose();
    }

    /// <summary>The events the session expects over all its steps.</summary>
    public int ExpectedEvents => m_steps.Count(step => step.Expected is not null) + m_steps.Count(step => step.Then is not null);

    private BoardPen Announced(BoardPen pen)
    {
        m_announced.Add(pen);
        return pen;
    }

    // A timer tick of the form's loop; awaits continue there too.
    private async void NextStep()
    {
        m_next.Stop();
        if (Failure is not null)
        {
            return;
        }
        if (m_board!.IsBusy && m_setting is not { IsCompleted: false })
        {
            Fail("the board still shows the setter's busy state after the setter returned");
            return;
        }
        m_current++;
        if (m_current == m_steps.Count)
        {
            Finish();
            return;
        }
        Step step = m_steps[m_current];
        m_board.Status("Scripted session: " + step.What + ".");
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
        if (Failure is not null)
        {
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

    private void OnPenEvent(BoardEvent shown)
    {
        if (Failure is not null)
        {
            return;
        }
        Step? step = m_current >= 0 && m_current < m_steps.Count ? m_steps[m_current] : null;
        PenEventKind? awaited = m_firstSeen ? step?.Then : step?.Expected;
        if (step is null || awaited != shown.Kind || !m_timeout.Enabled)
        {
            Fail($"an unexpected '{shown.Kind.Text()}' event arrived");
            return;
        }
        m_timeout.Stop();
        BoardPen named = step.EventPen!();
        if (!shown.OnUiThread)
        {
            Fail($"the '{shown.Kind.Text()}' event ran on another thread than the form's");
        }
        else if (shown.Pen?.Id != named.Id)
        {
            Fail($"the '{shown.Kind.Text()}' event named {shown.Pen?.Id ?? "no pen"}, not {named.Name} ({named.Id})");
        }
        else if (shown.Detail != (m_firstSeen ? null : step.Detail))
        {
            Fail($"the '{shown.Kind.Text()}' event said '{shown.Detail}', not '{step.Detail}'");
        }
        else if (step.WhileSetting && (m_setting is not { IsCompleted: false } || !m_board!.IsBusy))
        {
            Fail($"the '{shown.Kind.Text()}' event waited for the power-off delay to settle");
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
        PenReading[] expected = [.. m_announced.Where(pen => !pen.Removed).Select(Expected)];
        if (!m_board!.ShownPens.SequenceEqual(expected))
        {
            Fail($"the board shows {Describe(m_board.ShownPens)}, but the pens are {Describe(expected)}");
            return;
        }
        string[] texts = [.. m_board.ShownTexts().Select(row => string.Join(" | ", row))];
        string[] wanted = [.. expected.Select(pen => string.Join(" | ", pen.Texts()))];
        if (!texts.SequenceEqual(wanted))
        {
            Fail($"the board's rows read '{string.Join("', '", texts)}' instead of '{string.Join("', '", wanted)}'");
            return;
        }
        if (!m_panel!.RowTexts().SequenceEqual(m_panel.ExpectedRowTexts()))
        {
            Fail($"the panel lists '{string.Join("', '", m_panel.RowTexts())}' instead of '{string.Join("', '", m_panel.ExpectedRowTexts())}'");
            return;
        }
        string then = step.Then is { } second ? ", " + second.Text() : "";
        string result = step.Expected is null ? "" : $" -> {step.Expected.Value.Text()}{then} of {step.EventPen!().Name}";
        m_output.WriteLine(string.Create(CultureInfo.InvariantCulture,
            $"{m_board.Elapsed.TotalSeconds,6:0.00} s  {step.What}{result}; board shows {Describe(expected)}"));
        StepsDone++;
        m_next.Start();
    }

    // Chooses the second pen on the board and sets its delay as the button does, then adds a
    // pen while the delay settles: its event can reach the board only if the wait does not hold the loop.
    private void StartSetting()
    {
        if (!m_board!.SelectPen(m_beta!.Id))
        {
            Fail("the board does not list the second pen");
            return;
        }
        m_setting = m_board.SetSelectedPowerOffDelayAsync(Delay);
        if (m_setting.IsCompleted || !m_board.IsBusy)
        {
            Fail("the board did not show a busy state while the delay settles: " + m_board.StatusText);
            return;
        }
        m_gamma = Announced(m_panel!.Add(new PenValues(100, 4100, 4194304, 0, 600)));
    }

    private void StartWriting()
    {
        if (!m_board!.SelectPen(m_alpha.Id))
        {
            Fail("the board does not list the first pen");
            return;
        }
        m_writing = m_board.WriteToSelectedAsync();
    }

    // The simulated library keeps a hash of what each pen was last given.
    private void CheckWritten()
    {
        const uint noWrite = 0;
        uint hash = 2166136261;
        foreach (byte b in BoardForm.Pattern(BoardForm.WriteSize))
        {
            hash = unchecked((hash ^ b) * 16777619);
        }
        if (m_writing!.Result is not { BufferId: 1, Bytes: BoardForm.WriteSize })
        {
            Fail($"the write came back as {m_writing.Result?.ToString() ?? "nothing"}: " + m_board!.StatusText);
        }
        else if (m_alpha.Pen["LastWriteHash"] != hash)
        {
            Fail($"the first pen holds bytes of hash {m_alpha.Pen["LastWriteHash"]:x8}, not {hash:x8}");
        }
        else if (m_beta!.Pen["LastWriteHash"] != noWrite)
        {
            Fail("the write reached another pen than the one chosen");
        }
    }

    private void CheckSettled()
    {
        if (!m_setting!.Result)
        {
            Fail("the board could not set the power-off delay: " + m_board!.StatusText);
        }
        else if (m_beta!.Pen["AutoPowerOffDelay"] != Delay)
        {
            Fail($"the second pen's power-off delay is {m_beta.Pen["AutoPowerOffDelay"]}, not {Delay}");
        }
        else if (m_alpha.Pen["AutoPowerOffDelay"] != 600 || m_gamma!.Pen["AutoPowerOffDelay"] != 600)
        {
            Fail("the power-off delay reached another pen than the one chosen");
        }
    }

    private void Finish()
    {
        if (m_board!.PenEvents.Count != ExpectedEvents)
        {
            Fail($"{m_board.PenEvents.Count} pen events arrived, {ExpectedEvents} expected");
            return;
        }
        m_board.Status($"Scripted session played: {StepsDone} steps, {m_board.PenEvents.Count} pen events.");
        m_output.WriteLine("session played");
        m_output.Flush();
        var close = new Timer { Interval = Math.Max(1, (int)m_linger.TotalMilliseconds) };
        close.Tick += (_, _) =>
        {
            close.Dispose();
            m_board.Close();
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
        m_board!.Close();
    }

    // The pen as the component should show it: the values it holds while it is connected.
    private static PenReading Expected(BoardPen pen)
    {
        if (!pen.Connected || pen.Removed)
        {
            return new PenReading(pen.Id, pen.Name, false);
        }
        PenValues values = PenValues.ReadFrom(pen.Pen);
        return new PenReading(pen.Id, pen.Name, true, (byte)values.Battery, (ushort)values.BatteryLevel, (uint)values.FreeMemory,
            (uint)values.UsedMemory, (ushort)values.PowerOffDelay);
    }

    private static string Describe(IEnumerable<PenReading> pens) => string.Join("; ", pens.Select(pen => pen.Connected
        ? $"{pen.Name} battery {pen.Battery} %, level {pen.BatteryLevel}, free {pen.FreeMemory}, used {pen.UsedMemory}, power-off {pen.PowerOffDelay}"
        : $"{pen.Name} not connected"));
}
