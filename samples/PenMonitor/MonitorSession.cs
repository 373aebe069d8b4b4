using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Linq;
using System.Runtime.ExceptionServices;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The component as an application uses it: created on this thread, its three
/// handler fields assigned, its messages dispatched on this thread, its values read
/// and set through the public class only. Every step of a scenario or of the prompt
/// runs through <see cref="Execute"/>, on this thread.
/// </summary>
internal sealed class MonitorSession : IDisposable
{
    // How often a wait for the next step looks whether a stop was asked.
    private static readonly TimeSpan s_stopPoll = TimeSpan.FromMilliseconds(50);

    private readonly StatusTable m_table;
    private readonly StopRequest m_stop;
    private readonly PenSimulation m_pens = new();
    private readonly Dictionary<string, PenSpec> m_known = new(StringComparer.Ordinal);
    private readonly HashSet<string> m_present = new(StringComparer.Ordinal);
    private readonly Stopwatch m_clock = Stopwatch.StartNew();
    // The component's events carry no pen; the pen of each is the one whose action
    // caused it. The library posts in the order it was asked, so a list per kind holds.
    private readonly Dictionary<string, LinkedList<string>> m_expected = new()
    {
        [NewPen] = new(),
        [Disconnected] = new(),
        [Reconnected] = new(),
    };
    private readonly Dictionary<string, int> m_eventCounts = new() { [NewPen] = 0, [Disconnected] = 0, [Reconnected] = 0 };
    private readonly QelNet m_qel;
    private ExceptionDispatchInfo? m_handlerFailure;
    private string? m_actingPen;
    private bool m_disposing;
    private int m_steps;
    private int m_contained;
    private (ushort Delay, long? ReadBack)? m_powerOff;
    private bool m_powerOffWithoutPen;

    // The library's codes for a pen that has just gone.
    private const int NotConnected = -4;
    private const int PenRemoved = -5;

    private const string NewPen = "new pen";
    private const string Disconnected = "disconnected";
    private const string Reconnected = "reconnected";

    /// <summary>Starts the simulated library, adds the pens that are there from the start, then the component.</summary>
    /// <param name="table">Where rows go.</param>
    /// <param name="pens">Every pen the session may use.</param>
    /// <param name="stop">Looked at between dispatches; a request ends the session's waits with <see cref="StoppedException"/>.</param>
    public MonitorSession(StatusTable table, IEnumerable<PenSpec> pens, StopRequest stop)
    {
        m_table = table;
        m_stop = stop;
        PenSimulation.Start();
        foreach (PenSpec pen in pens)
        {
            Know(pen);
            if (pen.Present)
            {
                m_pens.Add(pen);
                m_present.Add(pen.Name);
                m_expected[NewPen].AddLast(pen.Name);
            }
        }
        MessageLoop.ContainedException += OnContained;
        try
        {
            m_qel = new QelNet
            {
                // Handlers assigned before this thread next dispatches messages receive the
                // announcements of the pens already present.
                m_onNewPen = () => OnPenEvent(NewPen),
                m_onPenDisconnect = () => OnPenEvent(Disconnected),
                m_onPenReconnect = () => OnPenEvent(Reconnected),
            };
        }
        catch
        {
            MessageLoop.ContainedException -= OnContained;
            PenSimulation.Stop();
            throw;
        }
        Dispatch();
    }

    /// <summary>Time since the session started.</summary>
    public TimeSpan Elapsed => m_clock.Elapsed;

    /// <summary>Whether a pen is there now.</summary>
    public bool IsPresent(string name) => m_present.Contains(name);

    /// <summary>The pens there now, in the order they became known.</summary>
    public IEnumerable<string> PresentPens => m_known.Keys.Where(m_present.Contains);

    /// <summary>The pen known by that name, if any.</summary>
    public PenSpec? Find(string name) => m_known.GetValueOrDefault(name);

    /// <summary>Makes a pen known to the session (the prompt adds pens as it goes).</summary>
    public void Know(PenSpec pen) => m_known[pen.Name] = pen;

    /// <summary>Dispatches this thread's pending messages, the pens' events among them.</summary>
    public void Dispatch()
    {
        while (MessageLoop.DispatchPending() > 0)
        {
        }
        RethrowHandlerFailure();
    }

    /// <summary>Dispatches messages as they arrive, for at most <paramref name="timeout"/>.</summary>
    /// <exception cref="StoppedException">A stop was asked.</exception>
    public void DispatchFor(TimeSpan timeout)
    {
        m_stop.ThrowIfRequested();
        if (timeout > TimeSpan.Zero)
        {
            MessageLoop.WaitAndDispatch(timeout < s_stopPoll ? timeout : s_stopPoll);
        }
        Dispatch();
        m_stop.ThrowIfRequested();
    }

    /// <summary>Carries out one step, prints it with the status that follows, then dispatches the events it caused.</summary>
    /// <exception cref="QelException">The component failed; the step's row says so first.</exception>
    public void Execute(Step step)
    {
        PenSpec? pen = step.Pen is null ? null : m_known[step.Pen];
        var (what, note) = Describe(step);
        string? expected = step.Kind switch
        {
            StepKind.Add => NewPen,
            StepKind.Remove or StepKind.Disconnect => Disconnected,
            StepKind.Reconnect => Reconnected,
            _ => null,
        };
        m_actingPen = pen?.Name;
        bool shown = false;
        try
        {
            if (expected is not null)
            {
                m_expected[expected].AddLast(pen!.Name);
            }
            note = Act(step, pen) ?? note;
            PenSimulation.Settle();
            m_table.Row(Elapsed, what, pen?.Name, ReadStatus(), note);
            m_steps++;
            shown = true;
            Dispatch();
        }
        catch (QelException e) when (!shown)
        {
            m_table.Row(Elapsed, what, pen?.Name, "(the call failed)", $"failed: {Describe(e)}");
            m_steps++;
            throw;
        }
        finally
        {
            m_actingPen = null;
            if (expected is not null)
            {
                // An event that did not come with its step's dispatch (the component could
                // not set the pen up, say) will not come: later events belong to other steps.
                ForgetUnanswered(expected, pen!.Name);
            }
        }
    }

    /// <summary>Prints the status of the first connected pen now.</summary>
    public void ShowStatus()
    {
        Dispatch();
        m_table.Row(Elapsed, StatusTable.CallMark + "status", null, ReadStatus(), m_qel.IsConnected() ? null : "IsConnected() is false");
    }

    /// <summary>Disposes of the component, then prints the summary.</summary>
    /// <exception cref="OutputLostException">The summary could not be printed; the exception carries it.</exception>
    public void Finish()
    {
        Dispose();
        string summary = Summary(PenSimulation.OpenHandles);
        try
        {
            m_table.Note("");
            m_table.Note(summary);
        }
        catch (OutputLostException lost)
        {
            lost.Summary = summary;
            throw;
        }
    }

    /// <summary>Disposes of the component (its pending notifications may still arrive inside), then stops the pens.</summary>
    public void Dispose()
    {
        if (m_disposing)
        {
            return;
        }
        m_disposing = true;
        try
        {
            m_qel.Dispose();
        }
        finally
        {
            MessageLoop.ContainedException -= OnContained;
            PenSimulation.Stop();
        }
    }

    // The one-line summary of what the session saw.
    private string Summary(uint openHandles)
    {
        int events = m_eventCounts.Values.Sum();
        string counts = string.Join(", ", m_eventCounts.Select(c => $"{c.Value} {c.Key}"));
        string powerOff = m_powerOff is var (set, readBack)
            ? $"power-off delay set to {set}, read back {readBack?.ToString(CultureInfo.InvariantCulture) ?? "nothing (the pen had gone)"}"
            : m_powerOffWithoutPen ? "power-off delay not set (no pen was connected when it was asked)" : "power-off delay not set";
        string seconds = Elapsed.TotalSeconds.ToString("0.0", CultureInfo.InvariantCulture);
        string stopped = m_stop.Signal == 0 ? "" : $", {StoppedException.NameOf(m_stop.Signal)} stopped the run";
        string contained = m_contained == 0 ? "" : $"; {Plural(m_contained, "failure")} contained by the component";
        return $"Summary: {Plural(events, "event")} ({counts}), {Plural(m_steps, "step")} in {seconds} s{stopped}{contained}; "
            + $"{powerOff}; library handles left open: {openHandles}";
    }

    private static string Plural(int count, string noun) => $"{count} {noun}{(count == 1 ? "" : "s")}";

    private static (string What, string? Note) Describe(Step step) => step.Kind switch
    {
        StepKind.Set when step.Values.Count == 1 && $"set {ShortName(step.Values[0].Name)} {step.Values[0].Value}" is var one
            && one.Length <= StatusTable.WhatWidth => (one, null),
        StepKind.Set => ("set values", string.Join(" ", step.Values.Select(v => $"{ShortName(v.Name)}={v.Value}"))),
        StepKind.RawData => ($"raw data {step.Size} B", null),
        StepKind.PenError => ($"pen error {step.Code}", null),
        StepKind.SetPowerOff => ($"{StatusTable.CallMark}set power-off {step.Delay}", null),
        StepKind.FailNext => ("fail next call", $"{step.Function} will return {step.Code}"),
        _ => (ScenarioReader.Camel(step.Kind), null),
    };

    // Does what the step asks; the note to print, when the outcome needs one.
    private string? Act(Step step, PenSpec? pen)
    {
        switch (step.Kind)
        {
            case StepKind.Add:
                m_pens.Add(pen!);
                m_present.Add(pen!.Name);
                break;
            case StepKind.Remove:
                m_pens.Remove(pen!);
                m_present.Remove(pen!.Name);
                break;
            case StepKind.Disconnect:
                m_pens.Disconnect(pen!);
                break;
            case StepKind.Reconnect:
                m_pens.Reconnect(pen!);
                break;
            case StepKind.Set:
                foreach (PenValue value in step.Values)
                {
                    m_pens.Set(pen!, value);
                }
                break;
            case StepKind.RawData:
                m_pens.SendRawData(pen!, step.Size);
                break;
            case StepKind.PenError:
                m_pens.SendError(pen!, step.Code);
                break;
            case StepKind.SetPowerOff:
                return SetPowerOff(step.Delay);
            case StepKind.FailNext:
                PenSimulation.FailNext(step.Function!, step.Code);
                break;
        }
        return null;
    }

    private string SetPowerOff(ushort delay)
    {
        // The component gives the setting to the first connected pen, then waits 500 ms;
        // with none connected it does nothing at all.
        bool connected = m_qel.IsConnected();
        m_qel.SetAutoPowerOffForFirstConnectedPen(unchecked((short)delay));
        if (!connected)
        {
            m_powerOffWithoutPen = true;
            return "nothing set";
        }
        long? readBack = ReadStatus() is { Unreachable: null } status ? status.AutoPowerOff : null;
        m_powerOff = (delay, readBack);
        return readBack is long value ? $"read back {value}" : "not read back: the pen has gone";
    }

    private PenStatus? ReadStatus()
    {
        string penId = "";
        long battery = 0, free = 0, used = 0, powerOff = 0;
        try
        {
            return m_qel.GetFirstConnectedPenParams(ref penId, ref battery, ref free, ref used, ref powerOff)
                ? new PenStatus(penId, battery, free, used, powerOff)
                : null;
        }
        catch (QelException e) when (e.Code is NotConnected or PenRemoved)
        {
            // Pens come and go on their own: between a pen's leaving and the dispatch of
            // its disconnection, the component still takes it for connected, and the
            // library refuses to read it. That is no failure; the event is on its way.
            return new PenStatus(penId, 0, 0, 0, 0, $"gone (error {e.Code}), event pending");
        }
    }

    // Runs inside the component's dispatch, on this thread: the row reads the status
    // the component already shows for the event (a disconnected pen no longer counts).
    private void OnPenEvent(string kind)
    {
        m_eventCounts[kind]++;
        LinkedList<string> expected = m_expected[kind];
        string? pen = expected.First?.Value;
        if (pen is not null)
        {
            expected.RemoveFirst();
        }
        ComponentRow(StatusTable.EventMark + kind, pen, null);
    }

    // The component contained a failure (a handler's exception, or a library failure
    // while it set a pen up); it happened on this thread, inside a dispatch.
    private void OnContained(object? sender, UnhandledExceptionEventArgs args)
    {
        const string component = "QelcoreNet: "; // the component's own failures say where they happened
        m_contained++;
        string what = args.ExceptionObject is not Exception e ? $"{args.ExceptionObject}"
            : e.Source is string where && where.StartsWith(component, StringComparison.Ordinal)
            ? $"{Describe(e)} ({where[component.Length..]})"
            : Describe(e);
        ComponentRow(StatusTable.ContainedMark + "contained failure", m_actingPen, what);
    }

    private void ComponentRow(string what, string? pen, string? note)
    {
        try
        {
            if (m_disposing)
            {
                m_table.Row(Elapsed, what, pen, "(while the component is disposed)", note);
                return;
            }
            m_table.Row(Elapsed, what, pen, ReadStatus(), note);
        }
        catch (Exception e)
        {
            // Nothing may leave a handler; the failure is raised again after dispatch.
            m_handlerFailure ??= ExceptionDispatchInfo.Capture(e);
        }
    }

    private void ForgetUnanswered(string kind, string pen)
    {
        LinkedList<string> expected = m_expected[kind];
        if (expected.Last?.Value == pen)
        {
            expected.RemoveLast();
        }
    }

    private void RethrowHandlerFailure()
    {
        ExceptionDispatchInfo? failure = m_handlerFailure;
        m_handlerFailure = null;
        failure?.Throw();
    }

    private static string Describe(Exception e) => e is QelException qel
        ? $"Qelcore error {qel.Code}: {qel.Message}"
        : $"{e.GetType().Name}: {e.Message}";

    private static string ShortName(string value) => value switch
    {
        PenValues.Battery => "battery",
        PenValues.FreeStrokes => "free",
        PenValues.UsedStrokes => "used",
        PenValues.AutoPowerOff => "off",
        _ => value,
    };
}
