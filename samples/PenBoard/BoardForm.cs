using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Drawing;
using System.Globalization;
using System.Linq;
using System.Threading.Tasks;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>
/// The pen board: every pen the component tracks, one row each with its values,
/// refreshed on every pen event; a log of the events with the pen each names; and the
/// power-off delay setter for the chosen pen. The component is created on the thread
/// that runs this form, so its pen events arrive through the form's own message loop,
/// handled like a click.
/// </summary>
internal sealed class BoardForm : Form
{
    private readonly PenManager m_manager;
    private readonly int m_uiThreadId = Environment.CurrentManagedThreadId;
    private readonly Stopwatch m_clock = Stopwatch.StartNew();
    private readonly List<BoardEvent> m_events = [];
    private readonly List<PenReading> m_shown = [];

    private readonly Label m_connection = new() { AutoSize = true, Font = new Font(DefaultFont, FontStyle.Bold), Margin = new Padding(3, 3, 3, 6) };
    private readonly ListView m_pens = new()
    {
        View = View.Details, FullRowSelect = true, MultiSelect = false, HideSelection = false,
        HeaderStyle = ColumnHeaderStyle.Nonclickable, Dock = DockStyle.Fill,
    };
    private readonly Label m_powerOffCaption = new() { AutoSize = true, Anchor = AnchorStyles.Left, Margin = new Padding(3, 6, 6, 6) };
    private readonly NumericUpDown m_powerOffInput = new() { Minimum = 0, Maximum = ushort.MaxValue, Value = 300, Width = 90 };
    private readonly Button m_powerOffSet = new() { Text = "Set delay", AutoSize = true };
    private readonly Button m_write = new() { Text = $"Write {WriteSize} bytes", AutoSize = true, Margin = new Padding(24, 3, 3, 3) };
    private readonly FlowLayoutPanel m_powerOffRow = new() { AutoSize = true, WrapContents = false, Dock = DockStyle.Fill };
    private readonly ListView m_log = new()
    {
        View = View.Details, FullRowSelect = true, HeaderStyle = ColumnHeaderStyle.Nonclickable, Dock = DockStyle.Fill,
    };
    private readonly ToolStripStatusLabel m_status = new() { Spring = true, TextAlign = ContentAlignment.MiddleLeft };
    private bool m_settingDelay;
    private bool m_writing;

    /// <summary>What the write button sends.</summary>
    public const int WriteSize = 64;

    /// <summary><paramref name="size"/> bytes that count up, as the board writes and the simulated pens send.</summary>
    public static byte[] Pattern(int size)
    {
        var data = new byte[size];
        for (int i = 0; i < size; i++)
        {
            data[i] = (byte)i;
        }
        return data;
    }

    /// <summary>Creates the component on this thread and lays out the board.</summary>
    /// <param name="sidePanel">Makes a panel shown beside the events (the simulated pens), or returns null.</param>
    /// <exception cref="QelException">The library failed to start.</exception>
    public BoardForm(Func<BoardForm, Control?> sidePanel)
    {
        Text = "Pen board";
        AutoScaleMode = AutoScaleMode.Dpi;
        ClientSize = new Size(980, 640);
        MinimumSize = new Size(760, 480);
        StartPosition = FormStartPosition.CenterScreen;

        m_manager = new PenManager();
        // Subscribed before the form's loop first dispatches, so the pens already
        // present are announced to these handlers too.
        m_manager.PenAdded += (_, e) => OnPenEvent(PenEventKind.NewPen, e.Pen);
        m_manager.PenDisconnected += (_, e) => OnPenEvent(PenEventKind.Disconnected, e.Pen);
        m_manager.PenReconnected += (_, e) => OnPenEvent(PenEventKind.Reconnected, e.Pen);
        // A pen that has gone has left the component's list, and so the board's, before this.
        m_manager.PenRemoved += (_, e) => OnPenEvent(PenEventKind.Removed, e.Pen);
        m_manager.RawDataReceived += (_, e) => OnPenEvent(PenEventKind.RawData, e.Pen, PenEventDetails.Of(e));
        m_manager.PenError += (_, e) => OnPenEvent(PenEventKind.PenError, e.Pen, PenEventDetails.Of(e));
        m_manager.WriteAcknowledged += (_, e) => OnPenEvent(PenEventKind.WriteAcknowledged, e.Pen, PenEventDetails.Of(e));
        MessageLoop.ContainedException += OnHandlerFailed;

        foreach (var (caption, width) in PenReading.Columns)
        {
            m_pens.Columns.Add(caption, width);
        }
        m_pens.SelectedIndexChanged += (_, _) => ShowSetter();
        m_log.Columns.Add("Time", 88);
        m_log.Columns.Add("Event", 122);
        m_log.Columns.Add("Pen", 44);
        m_log.Columns.Add("Identifier", 118);
        m_log.Columns.Add("Details", 132);
        m_powerOffSet.Click += async (_, _) => await SetSelectedPowerOffDelayAsync((int)m_powerOffInput.Value);
        m_write.Click += async (_, _) => await WriteToSelectedAsync();
        m_powerOffRow.Controls.AddRange([m_powerOffCaption, m_powerOffInput, m_powerOffSet, m_write]);

        var bottom = new TableLayoutPanel { Dock = DockStyle.Fill, ColumnCount = 2 };
        bottom.ColumnStyles.Add(new ColumnStyle(SizeType.Percent, 55));
        bottom.ColumnStyles.Add(new ColumnStyle(SizeType.Percent, 45));
        var logGroup = new GroupBox { Text = "Pen events", Dock = DockStyle.Fill, Padding = new Padding(8) };
        logGroup.Controls.Add(m_log);
        bottom.Controls.Add(logGroup, 0, 0);
        if (sidePanel(this) is Control panel)
        {
            bottom.Controls.Add(panel, 1, 0);
        }
        else
        {
            bottom.SetColumnSpan(logGroup, 2);
        }
        var status = new StatusStrip { SizingGrip = false };
        status.Items.Add(m_status);

        // Docking takes the last added first: the events and the panel fill what the others leave.
        Controls.Add(bottom);
        Controls.Add(PensGroup());
        Controls.Add(status);
        ShowPens();
        Status("Waiting for pens.");
    }

    /// <summary>Raised after a pen event has been handled and shown.</summary>
    public event Action<BoardEvent>? PenEventShown;

    /// <summary>Every pen event so far, in order of arrival.</summary>
    public IReadOnlyList<BoardEvent> PenEvents => m_events;

    /// <summary>What the board shows now: every tracked pen, in the order the component announced them.</summary>
    public IReadOnlyList<PenReading> ShownPens => m_shown;

    /// <summary>Time since the board started.</summary>
    public TimeSpan Elapsed => m_clock.Elapsed;

    /// <summary>Exceptions that pen event handlers let escape.</summary>
    public int HandlerFailures { get; private set; }

    /// <summary>Whether the board shows the setter's busy state.</summary>
    public bool IsBusy => !m_powerOffRow.Enabled;

    /// <summary>The status line.</summary>
    public string StatusText => m_status.Text ?? "";

    /// <summary>The pen chosen in the pens list, if any.</summary>
    public QelPen? SelectedPen => m_pens.SelectedItems.Count == 1 ? (QelPen)m_pens.SelectedItems[0].Tag! : null;

    /// <summary>Chooses the pen with this identifier in the pens list, as a click on its row does.</summary>
    /// <returns>Whether the board lists it.</returns>
    public bool SelectPen(string id)
    {
        foreach (ListViewItem row in m_pens.Items)
        {
            row.Selected = row.SubItems[1].Text == id;
        }
        return SelectedPen is not null;
    }

    /// <summary>
    /// Sets the chosen pen's power-off delay and waits the half second the pen takes
    /// to apply it without holding this thread: pen events go on arriving and the
    /// board stays live. The setter shows that it is busy until then, and clicks on
    /// it meanwhile reach a disabled control.
    /// </summary>
    /// <returns>Whether the delay was set.</returns>
    public async Task<bool> SetSelectedPowerOffDelayAsync(int delay)
    {
        if (SelectedPen is not QelPen pen)
        {
            Status("Choose a pen in the list first.");
            return false;
        }
        if (!pen.IsConnected)
        {
            Status($"{pen.Name} is not connected: there is no delay to set.");
            return false;
        }
        string name = pen.Name;
        m_settingDelay = true;
        ShowSetter();
        Status($"Setting the power-off delay of {name} to {delay}; the pen takes half a second to apply it...");
        var watch = Stopwatch.StartNew();
        bool done = false;
        try
        {
            await pen.SetAutoPowerOffDelayAsync(checked((ushort)delay));
            Status($"Power-off delay of {name} set to {delay} in {watch.ElapsedMilliseconds} ms.");
            done = true;
        }
        catch (QelException e)
        {
            Status($"{name} did not take the power-off delay: {Describe(e)}");
        }
        finally
        {
            m_settingDelay = false;
        }
        ShowPens();
        return done;
    }

    /// <summary>
    /// Writes <see cref="WriteSize"/> bytes to the chosen pen and awaits its acknowledgement
    /// without holding this thread; the acknowledgement also arrives as a pen event.
    /// </summary>
    /// <returns>The acknowledgement; null when nothing was written or the pen did not acknowledge.</returns>
    public async Task<PenWriteAcknowledgement?> WriteToSelectedAsync()
    {
        if (SelectedPen is not { IsConnected: true } pen)
        {
            Status("Choose a connected pen in the list first.");
            return null;
        }
        string name = pen.Name;
        m_writing = true;
        ShowSetter();
        Status($"Writing {WriteSize} bytes to {name}; waiting for its acknowledgement...");
        try
        {
            PenWriteAcknowledgement acknowledged = await pen.WriteAsync(Pattern(WriteSize));
            Status($"{name} acknowledged {acknowledged.Bytes} bytes (buffer {acknowledged.BufferId}).");
            return acknowledged;
        }
        catch (QelException e)
        {
            Status($"{name} did not take the write: {Describe(e)}");
            return null;
        }
        finally
        {
            m_writing = false;
            ShowSetter();
        }
    }

    /// <summary>Reads every pen again and shows them (after a change that raises no pen event).</summary>
    public void ShowPens()
    {
        // The choice is kept by identifier: the rows are made anew.
        string? selected = m_pens.SelectedItems.Count == 1 ? m_pens.SelectedItems[0].SubItems[1].Text : null;
        m_shown.Clear();
        string? problem = null;
        // Filled anew rather than edited row by row: under Wine, rows changed in the
        // middle of a list are not always painted again.
        m_pens.BeginUpdate();
        m_pens.Items.Clear();
        foreach (QelPen pen in m_manager.Pens)
        {
            try
            {
                PenReading reading = PenReading.Read(pen);
                m_shown.Add(reading);
                m_pens.Items.Add(new ListViewItem(reading.Texts()) { Tag = pen, Selected = reading.Id == selected });
            }
            catch (QelException e)
            {
                // A pen can leave before its disconnection is dispatched.
                problem = $"{pen.Name} could not be read: {Describe(e)}";
            }
        }
        m_pens.EndUpdate();
        int connected = m_shown.Count(p => p.Connected);
        m_connection.Text = problem ?? (m_shown.Count == 0 ? "No pen tracked" : $"{m_shown.Count} pens tracked, {connected} connected");
        ShowSetter();
    }

    /// <summary>The texts of the pens list's rows, one array per pen.</summary>
    public string[][] ShownTexts() =>
        [.. m_pens.Items.Cast<ListViewItem>().Select(row => row.SubItems.Cast<ListViewItem.ListViewSubItem>().Select(item => item.Text).ToArray())];

    public void Status(string text) => m_status.Text = text;

    protected override void OnFormClosed(FormClosedEventArgs e)
    {
        MessageLoop.ContainedException -= OnHandlerFailed;
        // On this thread, which created it: the pens and the hidden window go at once.
        m_manager.Dispose();
        base.OnFormClosed(e);
    }

    private void OnPenEvent(PenEventKind kind, QelPen pen, string? detail = null)
    {
        // Dispatched by the form's own loop, on its thread, as a click would be.
        bool onUiThread = Environment.CurrentManagedThreadId == m_uiThreadId && !InvokeRequired && Application.MessageLoop;
        ShowPens();
        PenReading? reading = pen.IsTracked ? m_shown.Find(p => p.Id == pen.IdText) : PenReading.Read(pen);
        var shown = new BoardEvent(kind, onUiThread, reading, detail);
        m_events.Add(shown);
        var row = new ListViewItem(DateTime.Now.ToString("HH:mm:ss.fff", CultureInfo.CurrentCulture));
        row.SubItems.Add(kind.Text());
        row.SubItems.Add(pen.Name);
        row.SubItems.Add(reading?.Id ?? "-");
        row.SubItems.Add(detail ?? reading?.Summary() ?? m_connection.Text);
        m_log.Items.Add(row).EnsureVisible();
        Status($"{pen.Name}: {kind.Text()}; {m_events.Count} pen events so far.");
        PenEventShown?.Invoke(shown);
    }

    private void OnHandlerFailed(object sender, UnhandledExceptionEventArgs e)
    {
        HandlerFailures++;
        Status("A pen event handler failed: " + (e.ExceptionObject as Exception)?.Message);
    }

    // The setter and the write act on the chosen pen; the setter is off while a delay settles.
    private void ShowSetter()
    {
        QelPen? pen = SelectedPen;
        m_powerOffCaption.Text = pen is null ? "Power-off delay of the chosen pen" : $"Power-off delay of {pen.Name}";
        m_powerOffRow.Enabled = !m_settingDelay;
        m_powerOffSet.Enabled = pen is { IsConnected: true };
        m_write.Enabled = pen is { IsConnected: true } && !m_writing;
    }

    private GroupBox PensGroup()
    {
        var layout = new TableLayoutPanel { Dock = DockStyle.Fill, ColumnCount = 1, RowCount = 3 };
        layout.RowStyles.Add(new RowStyle(SizeType.AutoSize));
        layout.RowStyles.Add(new RowStyle(SizeType.Percent, 100));
        layout.RowStyles.Add(new RowStyle(SizeType.AutoSize));
        layout.Controls.Add(m_connection, 0, 0);
        layout.Controls.Add(m_pens, 0, 1);
        layout.Controls.Add(m_powerOffRow, 0, 2);
        var group = new GroupBox { Text = "Pens", Dock = DockStyle.Top, Height = 210, Padding = new Padding(8) };
        group.Controls.Add(layout);
        return group;
    }

    private static string Describe(QelException e) => e.Message; // names the operation, the pen and the code
}
