using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Linq;
using System.Runtime.ExceptionServices;
using System.Threading;
using System.Threading.Tasks;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The component as an application uses it: a <see cref="PenManager"/> created on
/// this thread, its events subscribed, its messages dispatched on this thread, every
/// pen's values read and set through its <see cref="QelPen"/>. Every step of a scenario
/// or of the prompt runs through <see cref="Execute"/>, on this thread.
/// </summary>
internal sealed class MonitorSession : IDisposable
{
    // How often a wait for the next step looks whether a stop was asked.
    private static readonly TimeSpan s_stopPoll = TimeSpan.FromMilliseconds(50);
    // How often a wait for an awaited operation looks whether it is over.
    private static readonly TimeSpan s_settlePoll = TimeSpan.FromMilliseconds(5);
    // How long a write waits for the pen's acknowledgement before the monitor gives up on it.
    private static readonly TimeSpan s_acknowledgementWait = TimeSpan.FromSeconds(5);

    private readonly StatusTable m_table;
    private readonly StopRequest m_stop;
    private readonly PenSimulation m_pens = new();
    private readonly Dictionary<string, PenSpec> m_known = new(StringComparer.Ordinal);
    private readonly HashSet<string> m_present = new(StringComparer.Ordinal);
    private readonly Stopwatch m_clock = Stopwatch.StartNew();
    // The pen the component announced last for each identifier: a pen that leaves and
    // is added again is announced as a new one.
    private readonly Dictionary<ulong, QelPen> m_tracked = [];
    private readonly Dictionary<string, int> m_eventCounts = new()
    {
        [NewPen] = 0, [Disconnected] = 0, [Reconnected] = 0, [Removed] = 0, [RawData] = 0, [PenErrorEvent] = 0,
        [WriteAcknowledged] = 0,
    };
    private readonly PenManager m_manager;
    private ExceptionDispatchInfo? m_handlerFailure;
    private string? m_actingPen;
    private bool m_disposing;
    private int m_steps;
    private int m_contained;
    private (string Pen, ushort Delay, long? ReadBack)? m_powerOff;
    private bool m_powerOffWithoutPen;

    private const string NewPen = "new pen";
    private const string Disconnected = "disconnected";
    private const string Reconnected = "reconnected";
    private const string Removed = "removed";
    private const string RawData = "raw data";
    private const string PenErrorEvent = "pen error";
    private const string WriteAcknowledged = "write acknowledged";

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
            }
        }
        MessageLoop.ContainedException += OnContained;
        try
        {
            m_manager = new PenManager();
        }
        catch
        {
            MessageLoop.ContainedException -= OnContained;
            PenSimulation.Stop();
            throw;
        }
        // Subscribed before this thread next dispatches messages, so the announcements
        // of the pens already present arrive here too.
        m_manager.PenAdded += (_, e) => OnPenEvent(NewPen, e.Pen);
        m_manager.PenDisconnected += (_, e) => OnPenEvent(Disconnected, e.Pen);
        m_manager.PenReconnected += (_, e) => OnPenEvent(Reconnected, e.Pen);
        // A pen that has gone leaves the component's list, its handles released.
        m_manager.PenRemoved += (_, e) => OnPenEvent(Removed, e.Pen, note: "left the list");
        m_manager.RawDataReceived += (_, e) =>
            OnPenEvent(RawData, e.Pen, $"{RawData} {e.Data.Length} B", e.IsEndOfData ? "end of data" : "more to come");
        m_manager.PenError += (_, e) =>
            OnPenEvent(PenErrorEvent, e.Pen, note: $"code {e.Code}{(Enum.IsDefined(e.Error) ? $" ({e.Error})" : "")}");
        m_manager.WriteAcknowledged += (_, e) =>
            OnPenEvent(WriteAcknowledged, e.Pen, note: $"buffer {e.BufferId}, {e.Bytes} B");
        // The pens already present are announced from the library's thread.
        PenSimulation.Settle();
        Dispatch();
    }

    /// <summary>The component, for a test that adds handlers of its own.</summary>
    internal PenManager Manager => m_manager;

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

    // The pen's task completes while this thread dispatches its messages.
    private void DispatchUntil(Task task)
    {
        while (!task.IsCompleted)
        {
            DispatchFor(s_settlePoll);
        }
    }

    /// <summary>Carries out one step, prints it with the status of its pen that follows, then dispatches the events it caused.</summary>
    /// <exception cref="QelException">The component failed; the step's row says so first.</exception>
    public void Execute(Step step)
    {
        if (step.Kind == StepKind.Status)
        {
            // Counted as every step is, also when it fails; a failure has the row of the pen that was being read.
            m_steps++;
            ShowStatus();
            return;
        }
        PenSpec? pen = step.Pen is null ? null : m_known[step.Pen];
        var (what, note) = Describe(step);
        if (OverFull(step.Kind == StepKind.Add ? pen!.Values : step.Values))
        {
            note = note is null ? OverFullNote : $"{note}; {OverFullNote}";
        }
        m_actingPen = pen?.Name;
        bool shown = false;
        try
        {
            QelPen? target = null;
            if (step.Kind == StepKind.SetPowerOff)
            {
                (target, note) = SetPowerOff(pen, step.Delay);
            }
            else if (step.Kind == StepKind.Write)
            {
                (target, note) = Write(pen, step.Size);
            }
            else
            {
                Act(step, pen);
            }
            PenSimulation.Settle();
            if (target is not null)
            {
                m_table.Row(Elapsed, what, target.Name, StatusOf(target), note);
            }
            else
            {
                RowOfSpec(what, pen, note);
            }
            m_steps++;
            shown = true;
            Dispatch();
        }
        catch (QelException e) when (!shown)
        {
            FailedRow(what, pen?.Name, e);
            m_steps++;
            throw;
        }
        finally
        {
            m_actingPen = null;
        }
    }

    // Prints every pen the component tracks, one row each, in the order they were announced.
    private void ShowStatus()
    {
        Dispatch();
        IReadOnlyList<QelPen> pens = m_manager.Pens;
        int connected = pens.Count(p => p.IsConnected);
        string state = pens.Count == 0 ? "no pen tracked" : $"{Plural(pens.Count, "pen")} tracked, {connected} connected";
        m_table.Row(Elapsed, StatusTable.CallMark + "status", null, state, null);
        for (int i = 0; i < pens.Count; i++)
        {
            string what = $"  pen {i + 1} of {pens.Count}";
            PenStatus status;
            try
            {
                status = StatusOf(pens[i]);
            }
            catch (QelException e)
            {
                FailedRow(what, pens[i].Name, e);
                throw;
            }
            m_table.Row(Elapsed, what, pens[i].Name, status);
        }
    }

    // The row of a call of the component that failed, printed before the failure ends the run.
    private void FailedRow(string what, string? pen, QelException e) =>
        m_table.Row(Elapsed, what, pen, "(the call failed)", Describe(e));

    /// <summary>Disposes of the component, then prints the summary.</summary>
    /// <exception cref="OutputLostException">The summary could not be printed; the exception carries it.</exception>
    public void Finish()
    {
        Dispose();
        string summary = Summary(PenSimulation.OpenHandles);
        try
        {
            m_table.Note("");
            m_table.Paragraph(summary);
        }
        catch (OutputLostException lost)
        {
            lost.Summary = summary;
            throw;
        }
    }

    /// <summary>Disposes of the component, then stops the pens.</summary>
    public void Dispose()
    {
        if (m_disposing)
        {
            return;
        }
        m_disposing = true;
        try
        {
            m_manager.Dispose();
        }
        finally
        {
            MessageLoop.ContainedException -= OnContained;
            PenSimulation.Stop();
        }
    }

    // The summary of what the session saw, one paragraph.
    private string Summary(uint openHandles)
    {
        int events = m_eventCounts.Values.Sum();
        string counts = string.Join(", ", m_eventCounts.Select(c => $"{c.Value} {c.Key}"));
        string powerOff = m_powerOff is var (pen, set, readBack)
            ? $"power-off delay of {pen} set to {set}, read back {readBack?.ToString(CultureInfo.InvariantCulture) ?? "nothing (the pen had gone)"}"
            : m_powerOffWithoutPen ? "power-off delay not set (no pen was connected when it was asked)" : "power-off delay not set";
        string seconds = Elapsed.TotalSeconds.ToString("0.0", CultureInfo.InvariantCulture);
        string stopped = m_stop.Signal == 0 ? "" : $", {StoppedException.NameOf(m_stop.Signal)} stopped the run";
        string contained = m_contained == 0 ? "" : $"; {Plural(m_contained, "failure")} contained by the component";
        return $"Summary: {Plural(events, "event")} ({counts}), {Plural(m_steps, "step")} in {seconds} s{stopped}{contained}; "
            + $"{powerOff}; library handles left open: {openHandles}";
    }

    private static string Plural(int count, string noun) => $"{count} {noun}{(count == 1 ? "" : "s")}";

    // The capacity's byte holds up to 255, and a pen may report more than 100 %: the table
    // shows what it reports, and the step that gives such a value says so.
    private const string OverFullNote = "over 100 %: shown as the pen reports it";

    private static bool OverFull(IEnumerable<PenValue> values) => values.Any(v => v is { Name: PenValues.Battery, Value: > 100 });

    private static (string What, string? Note) Describe(Step step) => step.Kind switch
    {
        StepKind.Set when step.Values.Count == 1 && $"set {ShortName(step.Values[0].Name)} {step.Values[0].Value}" is var one
            && one.Length <= StatusTable.WhatWidth => (one, null),
        StepKind.Set => ("set values", string.Join(" ", step.Values.Select(v => $"{ShortName(v.Name)}={v.Value}"))),
        StepKind.RawData => ($"raw data {step.Size} B", null),
        StepKind.PenError => ($"pen error {step.Code}", null),
        StepKind.SetPowerOff => ($"{StatusTable.CallMark}set power-off {step.Delay}", null),
        StepKind.Write => ($"{StatusTable.CallMark}write {step.Size} B", null),
        StepKind.FailNext => ("fail next call", $"{step.Function} will return {step.Code}"),
        _ => (ScenarioReader.Camel(step.Kind), null),
    };

    // Does what a step on the simulated pens or library asks.
    private void Act(Step step, PenSpec? pen)
    {
        switch (step.Kind)
        {
            case StepKind.Add:
                m_pens.Add(pen!);
                m_present.Add(pen!.Name);
                // Whatever the component tracked under this identifier before has left; the
                // pen is new to it until it is announced.
                m_tracked.Remove(pen.Id);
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
            case StepKind.FailNext:
                PenSimulation.FailNext(step.Function!, step.Code);
                break;
        }
    }

    // Sets the delay of the pen named, or of the first connected one the component lists,
    // and waits for it to settle while this thread goes on dispatching the pens' events.
    // The pen it went to, and the note to print.
    private (QelPen? Target, string Note) SetPowerOff(PenSpec? named, ushort delay)
    {
        QelPen? pen = Chosen(named);
        if (pen is not { IsConnected: true })
        {
            m_powerOffWithoutPen = true;
            return (pen, named is null ? "nothing set" : $"nothing set: {named.Name} is not connected");
        }
        try
        {
            Task settling = pen.SetAutoPowerOffDelayAsync(delay);
            DispatchUntil(settling);
            settling.GetAwaiter().GetResult();
        }
        catch (QelException e) when (e.Error is QelError.NotConnected or QelError.PenRemoved)
        {
            return (pen, $"not set: the pen has gone (error {e.Code}), event pending");
        }
        long? readBack = StatusOf(pen) is { Unreachable: null, Connected: true } status ? status.AutoPowerOff : null;
        m_powerOff = (pen.Name, delay, readBack);
        return (pen, readBack is long value ? $"read back {value}" : "not read back: the pen has gone");
    }

    // The pen the component announced for the one named; without a name, the first connected one it lists.
    private QelPen? Chosen(PenSpec? named) =>
        named is null ? m_manager.Pens.FirstOrDefault(p => p.IsConnected) : m_tracked.GetValueOrDefault(named.Id);

    // Writes to the pen named, or to the first connected one, and awaits its acknowledgement
    // while this thread goes on dispatching the pens' events. The pen written to, and the note to print.
    private (QelPen? Target, string Note) Write(PenSpec? named, int size)
    {
        QelPen? chosen = Chosen(named);
        if (chosen is not { IsConnected: true } pen)
        {
            return (chosen, named is null ? "nothing written: no pen is connected" : $"nothing written: {named.Name} is not connected");
        }
        using var giveUp = new CancellationTokenSource(s_acknowledgementWait);
        try
        {
            Task<PenWriteAcknowledgement> writing = pen.WriteAsync(PenSimulation.Pattern(size), giveUp.Token);
            DispatchUntil(writing);
            if (writing.IsCanceled)
            {
                return (pen, string.Create(CultureInfo.InvariantCulture, $"no acknowledgement within {s_acknowledgementWait.TotalSeconds:0} s"));
            }
            PenWriteAcknowledgement acknowledged = writing.GetAwaiter().GetResult();
            return (pen, $"acknowledged: buffer {acknowledged.BufferId}, {acknowledged.Bytes} B");
        }
        catch (QelException e) when (e.Error is QelError.NotConnected or QelError.PenRemoved)
        {
            // Refused at once by a pen that has just left, or failed when it left before acknowledging.
            return (pen, $"not acknowledged: the pen has gone (error {e.Code})");
        }
    }

    // The row of a step on a pen of the scenario: that pen as the component shows it now.
    private void RowOfSpec(string what, PenSpec? pen, string? note)
    {
        if (pen is null)
        {
            m_table.Row(Elapsed, what, null, "", note);
        }
        else if (m_tracked.TryGetValue(pen.Id, out QelPen? tracked))
        {
            m_table.Row(Elapsed, what, pen.Name, StatusOf(tracked), note);
        }
        else
        {
            m_table.Row(Elapsed, what, pen.Name, "(not announced yet)", note);
        }
    }

    // One pen's values, each asked of the library now; a pen known to be disconnected is not asked.
    private static PenStatus StatusOf(QelPen pen)
    {
        string id = "";
        try
        {
            id = pen.IdText;
            return pen.IsConnected
                ? new PenStatus(id, true, pen.BatteryRemainingCapacity, pen.BatteryLevel, pen.StrokesMemoryFree,
                    pen.StrokesMemoryUsed, pen.AutoPowerOffDelay, pen.IsBatteryRecharging)
                : new PenStatus(id, false, 0, 0, 0, 0, 0);
        }
        catch (QelException e) when (e.Error is QelError.NotConnected or QelError.PenRemoved)
        {
            // Pens come and go on their own: between a pen's leaving and the dispatch of
            // its disconnection, the component still takes it for connected, and the
            // library refuses to read it. That is no failure; the event is on its way.
            return new PenStatus(id, true, 0, 0, 0, 0, 0, Unreachable: $"gone (error {e.Code}), event pending");
        }
    }

    // Runs inside the component's dispatch, on this thread: the event names its pen,
    // whose row reads what the component already shows (a disconnected pen no longer
    // counts as connected).
    private void OnPenEvent(string kind, QelPen pen, string? what = null, string? note = null)
    {
        m_eventCounts[kind]++;
        try
        {
            if (kind == NewPen)
            {
                m_tracked[pen.Id] = pen;
            }
            else if (kind == Removed && m_tracked.GetValueOrDefault(pen.Id) == pen)
            {
                m_tracked.Remove(pen.Id);
            }
            m_table.Row(Elapsed, StatusTable.EventMark + (what ?? kind), pen.Name, StatusOf(pen), note);
        }
        catch (Exception e)
        {
            // Nothing may leave a handler; the failure is raised again after dispatch.
            m_handlerFailure ??= ExceptionDispatchInfo.Capture(e);
        }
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
        try
        {
            PenSpec? acting = m_actingPen is null ? null : m_known[m_actingPen];
            RowOfSpec(StatusTable.ContainedMark + "contained failure", acting, what);
        }
        catch (Exception failure)
        {
            m_handlerFailure ??= ExceptionDispatchInfo.Capture(failure);
        }
    }

    private void RethrowHandlerFailure()
    {
        ExceptionDispatchInfo? failure = m_handlerFailure;
        m_handlerFailure = null;
        failure?.Throw();
    }

    // A library failure's message names the operation, the pen and the code itself.
    private static string Describe(Exception e) => e is QelException ? e.Message : $"{e.GetType().Name}: {e.Message}";

    private static string ShortName(string value) => value switch
    {
        PenValues.Battery => "battery",
        PenValues.BatteryLevel => "level",
        PenValues.FreeStrokes => "free",
        PenValues.UsedStrokes => "used",
        PenValues.AutoPowerOff => "off",
        _ => value,
    };
}
