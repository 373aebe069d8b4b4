using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Linq;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The component as an application uses it: created on this thread, its three
/// handler fields assigned, its messages dispatched on this thread, its values read
/// and set through the public class only. Every step of a scenario or of the prompt
/// runs through <see cref="Execute"/>, on this thread.
/// </summary>
internal sealed class MonitorSession : IDisposable
{
    private readonly StatusTable m_table;
    private readonly PenSimulation m_pens = new();
    private readonly Dictionary<string, PenSpec> m_known = new(StringComparer.Ordinal);
    private readonly HashSet<string> m_present = new(StringComparer.Ordinal);
    private readonly Stopwatch m_clock = Stopwatch.StartNew();
    // The component's events carry no pen; the pen of each is the one whose action
    // caused it. The library posts in the order it was asked, so a queue per kind holds.
    private readonly Dictionary<string, Queue<string>> m_expected = new()
    {
        [NewPen] = new(),
        [Disconnected] = new(),
        [Reconnected] = new(),
    };
    private readonly Dictionary<string, int> m_eventCounts = new() { [NewPen] = 0, [Disconnected] = 0, [Reconnected] = 0 };
    private readonly QelNet m_qel;
    private QelException? m_handlerFailure;
    private bool m_disposing;
    private int m_steps;

    // The library's codes for a pen that has just gone.
    private const int NotConnected = -4;
    private const int PenRemoved = -5;

    private const string NewPen = "new pen";
    private const string Disconnected = "disconnected";
    private const string Reconnected = "reconnected";

    /// <summary>Starts the simulated library, adds the pens that are there from the start, then the component.</summary>
    /// <param name="table">Where rows go.</param>
    /// <param name="pens">Every pen the session may use.</param>
    public MonitorSession(StatusTable table, IEnumerable<PenSpec> pens)
    {
        m_table = table;
        m_pens.Start();
        foreach (PenSpec pen in pens)
        {
            Know(pen);
            if (pen.Present)
            {
                m_pens.Add(pen);
                m_present.Add(pen.Name);
                m_expected[NewPen].Enqueue(pen.Name);
            }
        }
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
            m_pens.Stop();
            throw;
        }
        Dispatch();
    }

    /// <summary>Time since the session started.</summary>
    public TimeSpan Elapsed => m_clock.Elapsed;

    /// <summary>The pens that can be named, in the order they became known.</summary>
    public IEnumerable<PenSpec> KnownPens => m_known.Values;

    /// <summary>Whether a pen is there now.</summary>
    public bool IsPresent(string name) => m_present.Contains(name);

    /// <summary>The last power-off delay set, and the value read back afterwards.</summary>
    public (short Set, long? ReadBack)? PowerOff { get; private set; }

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
    public void DispatchFor(TimeSpan timeout)
    {
        if (timeout > TimeSpan.Zero)
        {
            MessageLoop.WaitAndDispatch(timeout);
        }
        Dispatch();
    }

    /// <summary>Carries out one step, prints it with the status that follows, then dispatches the events it caused.</summary>
    /// <exception cref="QelException">The component failed.</exception>
    public void Execute(Step step)
    {
        PenSpec? pen = step.Pen is null ? null : m_known[step.Pen];
        string what = Camel(step.Kind);
        string? note = null;
        switch (step.Kind)
        {
            case StepKind.Add:
                m_expected[NewPen].Enqueue(pen!.Name);
                m_pens.Add(pen);
                m_present.Add(pen.Name);
                break;
            case StepKind.Remove:
                m_expected[Disconnected].Enqueue(pen!.Name);
                m_pens.Remove(pen);
                m_present.Remove(pen.Name);
                break;
            case StepKind.Disconnect:
                m_expected[Disconnected].Enqueue(pen!.Name);
                m_pens.Disconnect(pen);
                break;
            case StepKind.Reconnect:
                m_expected[Reconnected].Enqueue(pen!.Name);
                m_pens.Reconnect(pen);
                break;
            case StepKind.Set:
                foreach (PenValue value in step.Values)
                {
                    m_pens.Set(pen!, value);
                }
                if (step.Values.Count == 1)
                {
                    what = $"set {ShortName(step.Values[0].Name)} {step.Values[0].Value}";
                }
                else
                {
                    what = "set values";
                    note = string.Join(" ", step.Values.Select(v => $"{ShortName(v.Name)}={v.Value}"));
                }
                break;
            case StepKind.RawData:
                m_pens.SendRawData(pen!, step.Size);
                what = $"raw data {step.Size} B";
                break;
            case StepKind.PenError:
                m_pens.SendError(pen!, step.Code);
                what = $"pen error {step.Code}";
                break;
            case StepKind.SetPowerOff:
                note = SetPowerOff(step.Delay);
                what = $"set power-off {step.Delay}";
                break;
            case StepKind.FailNext:
                m_pens.FailNext(step.Function!, step.Code);
                what = "fail next call";
                note = $"{step.Function} will return {step.Code}";
                break;
        }
        m_steps++;
        m_pens.Settle();
        m_table.Row(Elapsed, what, pen?.Name, ReadStatus(), note);
        Dispatch();
    }

    /// <summary>Prints the status of the first connected pen now.</summary>
    public void ShowStatus()
    {
        Dispatch();
        m_table.Row(Elapsed, "status", null, ReadStatus(), m_qel.IsConnected() ? null : "IsConnected() is false");
    }

    /// <summary>The one-line summary of what the session saw.</summary>
    public string Summary(uint openHandles)
    {
        int events = m_eventCounts.Values.Sum();
        string counts = string.Join(", ", m_eventCounts.Select(c => $"{c.Value} {c.Key}"));
        string powerOff = PowerOff is var (set, readBack)
            ? $"power-off delay set to {set}, read back {readBack?.ToString(CultureInfo.InvariantCulture) ?? "nothing (no pen connected)"}"
            : "power-off delay not set";
        string seconds = Elapsed.TotalSeconds.ToString("0.0", CultureInfo.InvariantCulture);
        return $"Summary: {events} event{(events == 1 ? "" : "s")} ({counts}), {m_steps} steps in {seconds} s; {powerOff}; library handles left open: {openHandles}";
    }

    /// <summary>Disposes of the component, then stops the simulated pens.</summary>
    /// <returns>Library handles still open afterwards (0 when the component released everything).</returns>
    public uint Close()
    {
        Dispose();
        return m_pens.OpenHandles;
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
            m_pens.Stop();
        }
    }

    private string SetPowerOff(short delay)
    {
        // The component gives the setting to the first connected pen, then waits 500 ms.
        m_qel.SetAutoPowerOffForFirstConnectedPen(delay);
        long? readBack = ReadStatus() is { Unreachable: null } status ? status.AutoPowerOff : null;
        PowerOff = (delay, readBack);
        return readBack is long value ? $"read back {value}" : "nothing set";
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
        string? pen = m_expected[kind].TryDequeue(out string? name) ? name : null;
        if (m_disposing)
        {
            m_table.Row(Elapsed, StatusTable.EventMark + kind, pen, null, "(while the component is disposed)");
            return;
        }
        try
        {
            m_table.Row(Elapsed, StatusTable.EventMark + kind, pen, ReadStatus());
        }
        catch (QelException e)
        {
            // Nothing may leave a handler; the failure is raised again after dispatch.
            m_handlerFailure ??= e;
        }
    }

    private void RethrowHandlerFailure()
    {
        QelException? failure = m_handlerFailure;
        m_handlerFailure = null;
        if (failure is not null)
        {
            throw failure;
        }
    }

    private static string Camel(StepKind kind) => ScenarioReader.Camel(kind);

    private static string ShortName(string value) => value switch
    {
        "BatteryRemainingCapacity" => "battery",
        "FreeStrokesMemory" => "free",
        "UsedStrokesMemory" => "used",
        "AutoPowerOffDelay" => "off",
        _ => value,
    };
}
