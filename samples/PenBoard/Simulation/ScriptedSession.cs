using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard.Simulation;

/// <summary>
/// A short session played on the board by timer ticks of the form's own loop:
/// simulated pens come, go, disconnect, reconnect and change, and the power-off
/// delay is set through the board. After each step the board must have received
/// the pen event the step causes, on its own thread, and must show the values of
/// the pen that is then the first connected one. The first failure ends the session.
/// </summary>
internal sealed class ScriptedSession : IDisposable
{
    // Long enough for a loaded machine under Wine; a pen event normally takes well under a millisecond.
    private const int EventTimeoutMs = 10_000;
    // Between steps, so that each state is painted and can be followed on screen.
    private const int PaceMs = 150;

    private readonly SimulatedPens m_pens;
    private readonly TextWriter m_output;
    private readonly TimeSpan m_linger;
    private readonly List<Step> m_steps = [];
    private readonly Timer m_next = new() { Interval = PaceMs };
    private readonly Timer m_timeout = new() { Interval = EventTimeoutMs };
    private BoardForm? m_board;
    private SimulationPanel? m_panel;
    private int m_current = -1;
    private readonly BoardPen m_alpha;
    private BoardPen? m_beta;

    private sealed record Step(string What, Action Act, PenEventKind? Expected, Func<BoardPen> FirstPen);

    /// <summary>Adds the pen that is there before the component starts, which is then announced to it.</summary>
    public ScriptedSession(SimulatedPens pens, TextWriter output, TimeSpan linger)
    {
        m_pens = pens;
        m_output = output;
        m_linger = linger;
        m_alpha = pens.Add(new PenValues(84, 4194304, 0, 600));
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
        m_steps.AddRange(
        [
            new("the pen already there is announced", () => { }, PenEventKind.NewPen, Alpha),
            new("add a second pen", () => m_beta = panel.Add(new PenValues(12, 3145728, 1048576, 900)), PenEventKind.NewPen, Alpha),
            new("disconnect the first pen", () => panel.Disconnect(Alpha()), PenEventKind.Disconnected, Beta),
            new("change the second pen's values", () => panel.Set(Beta(), new PenValues(57, 2621440, 1572864, 900)), null, Beta),
            new("reconnect the first pen", () => panel.Reconnect(Alpha()), PenEventKind.Reconnected, Alpha),
            new("set the power-off delay to 300", SetPowerOff, null, Alpha),
            new("add a third pen", () => panel.Add(new PenValues(100, 4194304, 0, 600)), PenEventKind.NewPen, Alpha),
            new("remove the second pen", () => panel.Remove(Beta()), PenEventKind.Disconnected, Alpha),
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
    public int ExpectedEvents => m_steps.Count(step => step.Expected is not null);

    private void NextStep()
    {
        m_next.Stop();
        if (Failure is not null)
        {
            return;
        }
        if (m_board!.IsBusy)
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
            step.Act();
        }
        catch (QelException e)
        {
            Fail($"the library failed: {e.Message} (code {e.Code})");
            return;
        }
        if (step.Expected is null)
        {
            Completed(step, m_board.FirstPen);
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
        if (step?.Expected != shown.Kind || !m_timeout.Enabled)
        {
            Fail($"an unexpected '{shown.Kind.Text()}' event arrived");
            return;
        }
        m_timeout.Stop();
        if (!shown.OnUiThread)
        {
            Fail($"the '{shown.Kind.Text()}' event ran on another thread than the form's");
            return;
        }
        Completed(step, shown.Shown);
    }

    private void Completed(Step step, PenReading? shown)
    {
        if (Failure is not null)
        {
            return;
        }
        BoardPen first = step.FirstPen();
        PenReading expected = Expected(first);
        if (shown != expected)
        {
            Fail($"the board shows {Describe(shown)}, but the first connected pen is {first.Name}: {Describe(expected)}");
            return;
        }
        string[] texts = m_board!.ShownTexts();
        string[] wanted = [expected.Id, expected.BatteryText, expected.FreeMemoryText, expected.UsedMemoryText, expected.PowerOffDelayText];
        if (!texts.SequenceEqual(wanted))
        {
            Fail($"the board's fields read '{string.Join("', '", texts)}' instead of '{string.Join("', '", wanted)}'");
            return;
        }
        if (!m_panel!.RowTexts().SequenceEqual(m_panel.ExpectedRowTexts()))
        {
            Fail($"the panel lists '{string.Join("', '", m_panel.RowTexts())}' instead of '{string.Join("', '", m_panel.ExpectedRowTexts())}'");
            return;
        }
        string result = step.Expected is null ? "" : $" -> {step.Expected.Value.Text()}";
        m_output.WriteLine(string.Create(CultureInfo.InvariantCulture,
            $"{m_board.Elapsed.TotalSeconds,6:0.00} s  {step.What}{result}; board shows {first.Name}: {Describe(expected)}"));
        StepsDone++;
        m_next.Start();
    }

    private void SetPowerOff()
    {
        if (!m_board!.SetPowerOffDelay(300))
        {
            Fail("the board could not set the power-off delay: " + m_board.StatusText);
        }
        else if (!m_board.IsBusy)
        {
            Fail("the board did not show a busy state while the setter waited");
        }
        else if (m_alpha.Pen["AutoPowerOffDelay"] != 300)
        {
            Fail($"the pen's power-off delay is {m_alpha.Pen["AutoPowerOffDelay"]}, not 300");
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

    // The values of the pen as the component should give them: battery rounded to tens.
    private static PenReading Expected(BoardPen pen)
    {
        PenValues values = PenValues.ReadFrom(pen.Pen);
        long battery = Math.Min(100, (long)Math.Round(values.Battery / 10.0, MidpointRounding.AwayFromZero) * 10);
        return new PenReading(pen.Id, battery, (long)values.FreeMemory, (long)values.UsedMemory, (long)values.PowerOffDelay);
    }

    private static string Describe(PenReading? reading) => reading is null
        ? "no pen"
        : $"{reading.Id} battery {reading.BatteryText}, free {reading.FreeMemoryText}, used {reading.UsedMemoryText}, power-off {reading.PowerOffDelayText}";
}
