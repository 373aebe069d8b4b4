using System;
using System.Collections.ObjectModel;
using System.Diagnostics;
using System.Globalization;
using System.Linq;
using System.Threading.Tasks;

namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>
/// The board: every pen the component tracks, one <see cref="PenViewModel"/> each in the
/// order they were announced; a log of the pen events naming each pen; and, for the chosen
/// pen, the power-off delay setter and a write, both awaited without holding the thread.
/// The component is created on the constructing thread, which must dispatch its window
/// messages (a WPF UI thread does): the pen events, and every change they make to these
/// view models, arrive on that thread, where bindings may take them as they come.
/// </summary>
public sealed class BoardViewModel : ObservableObject, IDisposable
{
    /// <summary>What the write command sends.</summary>
    public const int WriteSize = 64;

    private readonly PenManager m_manager;
    private string m_status = "Waiting for pens.";
    private string m_summary = "No pen tracked";
    private PenViewModel? m_selected;
    private ushort m_delayInput = 300;
    private bool m_settingDelay;
    private bool m_writing;

    /// <summary>Creates the component on this thread; its pens already present are announced once the thread dispatches.</summary>
    /// <exception cref="QelException">The library failed to start.</exception>
    public BoardViewModel()
    {
        m_manager = new PenManager();
        // Subscribed before the thread first dispatches, so the pens already there are announced here too.
        m_manager.PenAdded += (_, e) => OnPenEvent(PenEventKind.Added, e.Pen);
        m_manager.PenDisconnected += (_, e) => OnPenEvent(PenEventKind.Disconnected, e.Pen);
        m_manager.PenReconnected += (_, e) => OnPenEvent(PenEventKind.Reconnected, e.Pen);
        m_manager.PenRemoved += (_, e) => OnPenRemoved(e.Pen);
        m_manager.RawDataReceived += (_, e) => OnPenEvent(PenEventKind.RawData, e.Pen, PenEventDetails.Of(e));
        m_manager.PenError += (_, e) => OnPenEvent(PenEventKind.PenError, e.Pen, PenEventDetails.Of(e));
        m_manager.WriteAcknowledged += (_, e) => OnPenEvent(PenEventKind.WriteAcknowledged, e.Pen, PenEventDetails.Of(e));
        MessageLoop.ContainedException += OnHandlerFailed;
        SetDelayCommand = new AsyncCommand(() => SetSelectedPowerOffDelayAsync(), () => SelectedPen is { IsConnected: true } && !m_settingDelay);
        WriteCommand = new AsyncCommand(() => WriteToSelectedAsync(), () => SelectedPen is { IsConnected: true } && !m_writing);
    }

    /// <summary>Raised after a pen event has been handled and every view model changed by it.</summary>
    public event Action<PenEventEntry>? PenEventShown;

    /// <summary>
    /// Every pen the component tracks, in the order announced; a disconnected pen stays, not
    /// connected, and a removed one leaves once its removal is logged.
    /// </summary>
    public ObservableCollection<PenViewModel> Pens { get; } = [];

    /// <summary>The pen events, oldest first.</summary>
    public ObservableCollection<PenEventEntry> Events { get; } = [];

    /// <summary>How many pens are tracked and connected, or why a pen could not be read.</summary>
    public string Summary { get => m_summary; private set => Set(ref m_summary, value); }

    /// <summary>The status line: what the board did last.</summary>
    public string Status { get => m_status; set => Set(ref m_status, value); }

    /// <summary>Handler exceptions that the component contained.</summary>
    public int HandlerFailures { get; private set; }

    /// <summary>The pen the commands act on.</summary>
    public PenViewModel? SelectedPen
    {
        get => m_selected;
        set
        {
            if (Set(ref m_selected, value))
            {
                CommandsChanged();
            }
        }
    }

    /// <summary>The power-off delay that <see cref="SetDelayCommand"/> sets, in the library's own unit.</summary>
    public ushort DelayInput { get => m_delayInput; set => Set(ref m_delayInput, value); }

    /// <summary>Whether a power-off delay is settling (the setter is off meanwhile).</summary>
    public bool IsSettingDelay
    {
        get => m_settingDelay;
        private set
        {
            if (Set(ref m_settingDelay, value))
            {
                CommandsChanged();
            }
        }
    }

    /// <summary>Whether a write waits for its acknowledgement.</summary>
    public bool IsWriting
    {
        get => m_writing;
        private set
        {
            if (Set(ref m_writing, value))
            {
                CommandsChanged();
            }
        }
    }

    /// <summary>Sets <see cref="DelayInput"/> on the chosen pen.</summary>
    public AsyncCommand SetDelayCommand { get; }

    /// <summary>Writes <see cref="WriteSize"/> bytes to the chosen pen.</summary>
    public AsyncCommand WriteCommand { get; }

    /// <summary><paramref name="size"/> bytes that count up, as the board writes.</summary>
    public static byte[] Pattern(int size) => [.. Enumerable.Range(0, size).Select(i => (byte)i)];

    /// <summary>Chooses the pen with this identifier, as a click on its row does.</summary>
    /// <returns>Whether the board lists it.</returns>
    public bool Select(string id)
    {
        SelectedPen = Pens.FirstOrDefault(pen => pen.Id == id);
        return SelectedPen is not null;
    }

    /// <summary>
    /// Reads every pen again: for values that change without a pen event (the battery, the
    /// memory). Called by the window's timer, on the thread of the events.
    /// </summary>
    public void Refresh()
    {
        string? problem = null;
        foreach (PenViewModel pen in Pens)
        {
            if (pen.Refresh() is QelException e)
            {
                // A pen can leave before its disconnection is dispatched.
                problem = $"{pen.Name} could not be read: {e.Message}";
            }
        }
        int connected = Pens.Count(pen => pen.IsConnected);
        Summary = problem ?? (Pens.Count == 0 ? "No pen tracked" : $"{Pens.Count} pens tracked, {connected} connected");
        CommandsChanged();
    }

    /// <summary>
    /// Sets the chosen pen's power-off delay to <see cref="DelayInput"/> and waits the half second the
    /// pen takes to apply it without holding this thread: pen events go on arriving meanwhile. The
    /// setter is off until then.
    /// </summary>
    /// <returns>Whether the delay was set.</returns>
    public async Task<bool> SetSelectedPowerOffDelayAsync()
    {
        if (SelectedPen is not { IsConnected: true } row)
        {
            Status = "Choose a connected pen in the list first.";
            return false;
        }
        ushort delay = DelayInput;
        IsSettingDelay = true;
        Status = $"Setting the power-off delay of {row.Name} to {delay}; the pen takes half a second to apply it...";
        var watch = Stopwatch.StartNew();
        try
        {
            await row.Pen.SetAutoPowerOffDelayAsync(delay);
            Status = $"Power-off delay of {row.Name} set to {delay} in {watch.ElapsedMilliseconds} ms.";
            return true;
        }
        catch (QelException e)
        {
            Status = $"{row.Name} did not take the power-off delay: {e.Message}";
            return false;
        }
        finally
        {
            IsSettingDelay = false;
            Refresh();
        }
    }

    /// <summary>
    /// Writes <see cref="WriteSize"/> bytes to the chosen pen and awaits its acknowledgement without
    /// holding this thread; the acknowledgement also arrives as a pen event.
    /// </summary>
    /// <returns>The acknowledgement; null when nothing was written or the pen did not acknowledge.</returns>
    public async Task<PenWriteAcknowledgement?> WriteToSelectedAsync()
    {
        if (SelectedPen is not { IsConnected: true } row)
        {
            Status = "Choose a connected pen in the list first.";
            return null;
        }
        IsWriting = true;
        Status = $"Writing {WriteSize} bytes to {row.Name}; waiting for its acknowledgement...";
        try
        {
            PenWriteAcknowledgement acknowledged = await row.Pen.WriteAsync(Pattern(WriteSize));
            Status = $"{row.Name} acknowledged {acknowledged.Bytes} bytes (buffer {acknowledged.BufferId}).";
            return acknowledged;
        }
        catch (QelException e)
        {
            Status = $"{row.Name} did not take the write: {e.Message}";
            return null;
        }
        finally
        {
            IsWriting = false;
        }
    }

    /// <summary>Releases the component: on the thread that created it, every pen and library handle goes at once.</summary>
    public void Dispose()
    {
        MessageLoop.ContainedException -= OnHandlerFailed;
        m_manager.Dispose();
    }

    private void OnPenEvent(PenEventKind kind, QelPen pen, string? detail = null)
    {
        // The manager gives one QelPen per pen, so the row is found by reference.
        PenViewModel row = Pens.FirstOrDefault(r => ReferenceEquals(r.Pen, pen)) ?? Added(pen);
        Refresh();
        Log(kind, row, detail);
    }

    // The row goes first, as the pen has gone from the component's list; it is logged as it last was.
    private void OnPenRemoved(QelPen pen)
    {
        PenViewModel row = Pens.FirstOrDefault(r => ReferenceEquals(r.Pen, pen)) ?? new PenViewModel(pen);
        if (SelectedPen == row)
        {
            SelectedPen = null;
        }
        Pens.Remove(row);
        Refresh();
        Log(PenEventKind.Removed, row, null);
    }

    // A line of the log for the event, whose handling has changed every view model by now.
    private void Log(PenEventKind kind, PenViewModel row, string? detail)
    {
        string state = row.IsConnected
            ? $"battery {row.Battery?.ToString(CultureInfo.CurrentCulture) ?? "-"} %, off {row.PowerOffDelay?.ToString(CultureInfo.CurrentCulture) ?? "-"}"
            : "not connected";
        var entry = new PenEventEntry(DateTime.Now, kind, row.Name, row.Id, detail ?? state);
        Events.Add(entry);
        Status = $"{row.Name}: {entry.KindText}; {Events.Count} pen events so far.";
        PenEventShown?.Invoke(entry);
    }

    private PenViewModel Added(QelPen pen)
    {
        var row = new PenViewModel(pen);
        Pens.Add(row);
        return row;
    }

    private void OnHandlerFailed(object sender, UnhandledExceptionEventArgs e)
    {
        HandlerFailures++;
        Status = "A pen event handler failed: " + (e.ExceptionObject as Exception)?.Message;
    }

    private void CommandsChanged()
    {
        SetDelayCommand.RaiseCanExecuteChanged();
        WriteCommand.RaiseCanExecuteChanged();
    }
}
