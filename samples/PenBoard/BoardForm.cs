using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Drawing;
using System.Globalization;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>
/// The pen board: the first connected pen's values as the component gives them,
/// refreshed on every pen event, a log of the events, and the power-off delay
/// setter. The component is created on the thread that runs this form, so its
/// pen events arrive through the form's own message loop, handled like a click.
/// </summary>
internal sealed class BoardForm : Form
{
    private readonly QelNet m_pens;
    private readonly int m_uiThreadId = Environment.CurrentManagedThreadId;
    private readonly Stopwatch m_clock = Stopwatch.StartNew();
    private readonly List<BoardEvent> m_events = [];

    private readonly Label m_connection = new() { AutoSize = true, Font = new Font(DefaultFont, FontStyle.Bold), Margin = new Padding(3, 3, 3, 9) };
    private readonly Label m_id = ValueLabel();
    private readonly Label m_battery = ValueLabel();
    private readonly Label m_free = ValueLabel();
    private readonly Label m_used = ValueLabel();
    private readonly Label m_powerOff = ValueLabel();
    private readonly NumericUpDown m_powerOffInput = new() { Minimum = 0, Maximum = ushort.MaxValue, Value = 300, Width = 90 };
    private readonly Button m_powerOffSet = new() { Text = "Set delay", AutoSize = true };
    private readonly FlowLayoutPanel m_powerOffRow = new() { AutoSize = true, WrapContents = false, Dock = DockStyle.Fill };
    private readonly ListView m_log = new()
    {
        View = View.Details, FullRowSelect = true, HeaderStyle = ColumnHeaderStyle.Nonclickable, Dock = DockStyle.Fill,
    };
    private readonly ToolStripStatusLabel m_status = new() { Spring = true, TextAlign = ContentAlignment.MiddleLeft };
    // Ends the busy state of the setter once the input that queued up meanwhile has
    // been handled: timer ticks come only when no other message is waiting, so
    // clicks made during the wait reach a disabled control and are dropped.
    private readonly Timer m_busyEnd = new() { Interval = 1 };

    /// <summary>Creates the component on this thread and lays out the board.</summary>
    /// <param name="sidePanel">Makes a panel shown beside the pen's values (the simulated pens), or returns null.</param>
    /// <exception cref="QelException">The library failed to start.</exception>
    public BoardForm(Func<BoardForm, Control?> sidePanel)
    {
        Text = "Pen board";
        AutoScaleMode = AutoScaleMode.Dpi;
        ClientSize = new Size(900, 540);
        MinimumSize = new Size(640, 420);
        StartPosition = FormStartPosition.CenterScreen;

        m_pens = new QelNet
        {
            // Assigned before the form's loop first dispatches, so the pens already
            // present are announced to these handlers too.
            m_onNewPen = () => OnPenEvent(PenEventKind.NewPen),
            m_onPenDisconnect = () => OnPenEvent(PenEventKind.Disconnected),
            m_onPenReconnect = () => OnPenEvent(PenEventKind.Reconnected),
        };
        MessageLoop.ContainedException += OnHandlerFailed;

        m_log.Columns.Add("Time", 100);
        m_log.Columns.Add("Event", 110);
        m_log.Columns.Add("First connected pen afterwards", 400);
        m_powerOffSet.Click += (_, _) => SetPowerOffDelay((int)m_powerOffInput.Value);
        m_powerOffRow.Controls.AddRange([m_powerOffInput, m_powerOffSet]);
        m_busyEnd.Tick += (_, _) => EndBusy();

        var top = new TableLayoutPanel { Dock = DockStyle.Top, AutoSize = true, ColumnCount = 2 };
        top.ColumnStyles.Add(new ColumnStyle(SizeType.Percent, 50));
        top.ColumnStyles.Add(new ColumnStyle(SizeType.Percent, 50));
        top.Controls.Add(PenGroup(), 0, 0);
        if (sidePanel(this) is Control panel)
        {
            top.Controls.Add(panel, 1, 0);
        }
        var logGroup = new GroupBox { Text = "Pen events", Dock = DockStyle.Fill, Padding = new Padding(8) };
        logGroup.Controls.Add(m_log);
        var status = new StatusStrip { SizingGrip = false };
        status.Items.Add(m_status);

        // Docking takes the last added first: the log fills what the others leave.
        Controls.Add(logGroup);
        Controls.Add(top);
        Controls.Add(status);
        ShowFirstPen();
        Status("Waiting for pens.");
    }

    /// <summary>Raised after a pen event has been handled and shown.</summary>
    public event Action<BoardEvent>? PenEventShown;

    /// <summary>Every pen event so far, in order of arrival.</summary>
    public IReadOnlyList<BoardEvent> PenEvents => m_events;

    /// <summary>What the board shows now: the first connected pen, or null.</summary>
    public PenReading? FirstPen { get; private set; }

    /// <summary>Time since the board started.</summary>
    public TimeSpan Elapsed => m_clock.Elapsed;

    /// <summary>Exceptions that pen event handlers let escape.</summary>
    public int HandlerFailures { get; private set; }

    /// <summary>Whether the board shows the setter's busy state.</summary>
    public bool IsBusy => !m_powerOffRow.Enabled;

    /// <summary>The status line.</summary>
    public string StatusText => m_status.Text ?? "";

    /// <summary>
    /// Sets the first connected pen's power-off delay. The component's setter waits
    /// half a second before it returns, on this thread: the board shows that it is
    /// busy (wait cursor, the setter disabled, a status line) before the wait, so
    /// the pause reads as work under way.
    /// </summary>
    /// <returns>Whether the delay was set.</returns>
    public bool SetPowerOffDelay(int delay)
    {
        if (!m_pens.IsConnected())
        {
            Status("No pen is connected: there is no delay to set.");
            return false;
        }
        UseWaitCursor = true;
        m_powerOffRow.Enabled = false;
        Status($"Setting the power-off delay to {delay}; the pen takes half a second to apply it...");
        Update(); // painted now: this thread does nothing else until the setter returns
        var watch = Stopwatch.StartNew();
        bool done = false;
        try
        {
            m_pens.SetAutoPowerOffForFirstConnectedPen(unchecked((short)delay));
            Status($"Power-off delay set to {delay} in {watch.ElapsedMilliseconds} ms.");
            done = true;
        }
        catch (QelException e)
        {
            Status($"The pen did not take the power-off delay: {Describe(e)}");
        }
        finally
        {
            m_busyEnd.Start();
        }
        ShowFirstPen();
        return done;
    }

    /// <summary>Reads the first connected pen again and shows it (after a change that raises no pen event).</summary>
    public void ShowFirstPen()
    {
        try
        {
            FirstPen = PenReading.ReadFirst(m_pens);
            m_connection.Text = FirstPen is null ? "No pen connected" : "Connected";
        }
        catch (QelException e)
        {
            // A pen can leave before its disconnection is dispatched.
            FirstPen = null;
            m_connection.Text = "The pen could not be read: " + Describe(e);
        }
        m_id.Text = FirstPen?.Id ?? "-";
        m_battery.Text = FirstPen?.BatteryText ?? "-";
        m_free.Text = FirstPen?.FreeMemoryText ?? "-";
        m_used.Text = FirstPen?.UsedMemoryText ?? "-";
        m_powerOff.Text = FirstPen?.PowerOffDelayText ?? "-";
    }

    /// <summary>The texts of the five value fields, in the order of <see cref="PenReading"/>.</summary>
    public string[] ShownTexts() => [m_id.Text, m_battery.Text, m_free.Text, m_used.Text, m_powerOff.Text];

    public void Status(string text) => m_status.Text = text;

    protected override void OnFormClosed(FormClosedEventArgs e)
    {
        MessageLoop.ContainedException -= OnHandlerFailed;
        m_busyEnd.Dispose();
        // On this thread, which created it: the pens and the hidden window go at once.
        m_pens.Dispose();
        base.OnFormClosed(e);
    }

    private void OnPenEvent(PenEventKind kind)
    {
        // Dispatched by the form's own loop, on its thread, as a click would be.
        bool onUiThread = Environment.CurrentManagedThreadId == m_uiThreadId && !InvokeRequired && Application.MessageLoop;
        ShowFirstPen();
        var shown = new BoardEvent(kind, onUiThread, FirstPen);
        m_events.Add(shown);
        var row = new ListViewItem(DateTime.Now.ToString("HH:mm:ss.fff", CultureInfo.CurrentCulture));
        row.SubItems.Add(kind.Text());
        row.SubItems.Add(FirstPen is null ? m_connection.Text : $"{FirstPen.Id}   battery {FirstPen.BatteryText}   power-off {FirstPen.PowerOffDelayText}");
        m_log.Items.Add(row).EnsureVisible();
        Status($"{kind.Text()}: {m_events.Count} pen events so far.");
        PenEventShown?.Invoke(shown);
    }

    private void OnHandlerFailed(object sender, UnhandledExceptionEventArgs e)
    {
        HandlerFailures++;
        Status("A pen event handler failed: " + (e.ExceptionObject as Exception)?.Message);
    }

    private void EndBusy()
    {
        m_busyEnd.Stop();
        m_powerOffRow.Enabled = true;
        UseWaitCursor = false;
    }

    private GroupBox PenGroup()
    {
        var grid = new TableLayoutPanel { Dock = DockStyle.Fill, AutoSize = true, ColumnCount = 2 };
        grid.Controls.Add(m_connection, 0, 0);
        grid.SetColumnSpan(m_connection, 2);
        (string Caption, Control Value)[] rows =
        [
            ("Identifier", m_id),
            ("Battery", m_battery),
            ("Free stroke memory", m_free),
            ("Used stroke memory", m_used),
            ("Power-off delay", m_powerOff),
            ("New power-off delay", m_powerOffRow),
        ];
        for (int i = 0; i < rows.Length; i++)
        {
            grid.Controls.Add(new Label { Text = rows[i].Caption, AutoSize = true, Anchor = AnchorStyles.Left, Margin = new Padding(3, 6, 12, 6) }, 0, i + 1);
            grid.Controls.Add(rows[i].Value, 1, i + 1);
        }
        var group = new GroupBox { Text = "First connected pen", Dock = DockStyle.Fill, AutoSize = true, Padding = new Padding(8) };
        group.Controls.Add(grid);
        return group;
    }

    private static Label ValueLabel() => new() { AutoSize = true, Anchor = AnchorStyles.Left, Margin = new Padding(3, 6, 3, 6) };

    private static string Describe(QelException e) => $"{e.Message} (code {e.Code})";
}
