using System;
using System.ComponentModel;
using System.Drawing;
using System.Linq;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard.Simulation;

/// <summary>
/// Stands in for the hardware: adds, removes, disconnects and reconnects
/// simulated pens and changes their values, by hand or drifting on their own (the
/// first pen running down while the second charges). The board hears of each
/// change only through the component, like one made by a real pen.
/// </summary>
internal sealed class SimulationPanel : GroupBox
{
    private readonly SimulatedPens m_pens;
    private readonly BoardForm m_board;
    private readonly ListView m_list = new()
    {
        View = View.Details, FullRowSelect = true, MultiSelect = false, HideSelection = false,
        HeaderStyle = ColumnHeaderStyle.Nonclickable, Dock = DockStyle.Fill, Height = 110,
    };
    private readonly Button m_remove = ActionButton("Remove");
    private readonly Button m_disconnect = ActionButton("Disconnect");
    private readonly Button m_reconnect = ActionButton("Reconnect");
    private readonly Button m_apply = ActionButton("Set values");
    private readonly Button m_sendData = ActionButton("Send data");
    private readonly Button m_sendError = ActionButton("Report error");
    private readonly NumericUpDown m_battery = ValueInput(100);
    private readonly NumericUpDown m_level = ValueInput(ushort.MaxValue);
    private readonly NumericUpDown m_free = ValueInput(uint.MaxValue);
    private readonly NumericUpDown m_used = ValueInput(uint.MaxValue);
    private readonly NumericUpDown m_powerOff = ValueInput(ushort.MaxValue);
    private readonly CheckBox m_drift = new() { Text = "Drift: the first connected pen runs down, the second charges", AutoSize = true };
    private readonly Timer m_driftTick = new() { Interval = 1000 };

    public SimulationPanel(SimulatedPens pens, BoardForm board)
    {
        m_pens = pens;
        m_board = board;
        Text = "Simulated pens";
        Dock = DockStyle.Fill;
        Padding = new Padding(8);

        m_list.Columns.Add("Pen", 60);
        m_list.Columns.Add("Identifier", 140);
        m_list.Columns.Add("State", 90);
        m_list.SelectedIndexChanged += (_, _) => ShowSelected();

        Button add = ActionButton("Add pen");
        add.Click += (_, _) => Act(() => Add(PenValues.Default));
        m_remove.Click += (_, _) => Act(() => Remove(Selected!));
        m_disconnect.Click += (_, _) => Act(() => Disconnect(Selected!));
        m_reconnect.Click += (_, _) => Act(() => Reconnect(Selected!));
        m_sendData.Click += (_, _) => Act(() => SendRawData(Selected!, 64));
        m_sendError.Click += (_, _) => Act(() => SendError(Selected!, -9));
        m_apply.Click += (_, _) => Act(() => Set(Selected!, new PenValues(
            (ulong)m_battery.Value, (ulong)m_level.Value, (ulong)m_free.Value, (ulong)m_used.Value, (ulong)m_powerOff.Value)));

        var actions = new FlowLayoutPanel { Dock = DockStyle.Fill, AutoSize = true, WrapContents = true };
        actions.Controls.AddRange([add, m_remove, m_disconnect, m_reconnect, m_sendData, m_sendError]);
        var values = new TableLayoutPanel { Dock = DockStyle.Fill, AutoSize = true, ColumnCount = 4 };
        AddValue(values, "Battery %", m_battery, 0, 0);
        AddValue(values, "Battery level", m_level, 2, 0);
        AddValue(values, "Free memory", m_free, 0, 1);
        AddValue(values, "Used memory", m_used, 2, 1);
        AddValue(values, "Power-off", m_powerOff, 0, 2);
        values.Controls.Add(m_apply, 3, 2);

        m_drift.CheckedChanged += (_, _) => m_driftTick.Enabled = m_drift.Checked;
        m_driftTick.Tick += (_, _) => Act(Drift);

        var layout = new TableLayoutPanel { Dock = DockStyle.Fill, ColumnCount = 1, RowCount = 4 };
        layout.RowStyles.Add(new RowStyle(SizeType.Percent, 100));
        layout.RowStyles.Add(new RowStyle(SizeType.AutoSize));
        layout.RowStyles.Add(new RowStyle(SizeType.AutoSize));
        layout.RowStyles.Add(new RowStyle(SizeType.AutoSize));
        layout.Controls.Add(m_list, 0, 0);
        layout.Controls.Add(actions, 0, 1);
        layout.Controls.Add(values, 0, 2);
        layout.Controls.Add(m_drift, 0, 3);
        Controls.Add(layout);

        ShowPens(m_pens.First);
    }

    /// <summary>Whether the pens' batteries drift on their own, a step a second.</summary>
    [DesignerSerializationVisibility(DesignerSerializationVisibility.Hidden)]
    public bool Drifting
    {
        get => m_drift.Checked;
        set => m_drift.Checked = value;
    }

    public BoardPen Add(PenValues values)
    {
        BoardPen pen = m_pens.Add(values);
        ShowPens(pen);
        return pen;
    }

    public void Remove(BoardPen pen)
    {
        m_pens.Remove(pen);
        ShowPens(m_pens.First);
    }

    public void Disconnect(BoardPen pen)
    {
        SimulatedPens.Disconnect(pen);
        ShowPens(pen);
    }

    public void Reconnect(BoardPen pen)
    {
        SimulatedPens.Reconnect(pen);
        ShowPens(pen);
    }

    /// <summary>The pen sends raw data; the board hears of it as a pen event.</summary>
    public void SendRawData(BoardPen pen, int size)
    {
        SimulatedPens.SendRawData(pen, size);
        m_board.Status($"{pen.Name} sent {size} bytes.");
    }

    /// <summary>The pen reports an error; the board hears of it as a pen event.</summary>
    public void SendError(BoardPen pen, int code)
    {
        SimulatedPens.SendError(pen, code);
        m_board.Status($"{pen.Name} reported error {code}.");
    }

    /// <summary>New values for a pen; the board reads them again, as no pen event follows.</summary>
    public void Set(BoardPen pen, PenValues values)
    {
        SimulatedPens.Set(pen, values);
        m_board.ShowPens();
        m_board.Status($"{pen.Name} has new values.");
    }

    /// <summary>The rows of the pen list as shown: name, identifier, state.</summary>
    public string[] RowTexts() => m_list.Items.Cast<ListViewItem>()
        .Select(row => string.Join(" ", row.SubItems.Cast<ListViewItem.ListViewSubItem>().Select(item => item.Text)))
        .ToArray();

    /// <summary>The rows the pens there now should have.</summary>
    public string[] ExpectedRowTexts() => m_pens.Pens.Select(pen => $"{pen.Name} {pen.Id} {State(pen)}").ToArray();

    protected override void Dispose(bool disposing)
    {
        if (disposing)
        {
            m_driftTick.Dispose();
        }
        base.Dispose(disposing);
    }

    // One step of the drift, made in the simulated library alone, as a pen's own charge
    // changes: the values change without a pen event, so the board reads them again.
    private void Drift()
    {
        BoardPen[] connected = [.. m_pens.Pens.Where(pen => pen.Connected).Take(2)];
        for (int i = 0; i < connected.Length; i++)
        {
            int step = i == 0 ? -1 : 1;
            PenValues values = PenValues.ReadFrom(connected[i].Pen);
            SimulatedPens.Set(connected[i], values with
            {
                Battery = (ulong)Math.Clamp((long)values.Battery + step, 0, 100),
                BatteryLevel = (ulong)Math.Clamp((long)values.BatteryLevel + (8 * step), 3300, 4200),
            });
        }
        m_board.ShowPens();
        if (!ContainsFocus)
        {
            ShowSelected(); // the inputs follow, unless they are being edited
        }
    }

    private BoardPen? Selected => m_list.SelectedItems.Count == 1 ? (BoardPen)m_list.SelectedItems[0].Tag! : null;

    private void Act(Action action)
    {
        try
        {
            action();
        }
        catch (QelException e)
        {
            m_board.Status($"The simulated library refused: {e.Message}");
        }
    }

    // The list is filled anew on every change rather than edited row by row: under
    // Wine, a row removed from the middle leaves the wrong rows painted (the
    // control's own items are right), and a list filled anew is painted whole.
    private void ShowPens(BoardPen? selected)
    {
        m_list.BeginUpdate();
        m_list.Items.Clear();
        foreach (BoardPen pen in m_pens.Pens)
        {
            m_list.Items.Add(new ListViewItem([pen.Name, pen.Id, State(pen)]) { Tag = pen, Selected = pen == selected });
        }
        m_list.EndUpdate();
        ShowSelected();
    }

    private void ShowSelected()
    {
        BoardPen? pen = Selected;
        m_remove.Enabled = pen is not null;
        m_disconnect.Enabled = pen is { Connected: true };
        m_reconnect.Enabled = pen is { Connected: false };
        m_sendData.Enabled = pen is { Connected: true };
        m_sendError.Enabled = pen is { Connected: true };
        m_apply.Enabled = pen is not null;
        if (pen is not null)
        {
            PenValues values = PenValues.ReadFrom(pen.Pen);
            m_battery.Value = Math.Min(values.Battery, (ulong)m_battery.Maximum);
            m_level.Value = values.BatteryLevel;
            m_free.Value = values.FreeMemory;
            m_used.Value = values.UsedMemory;
            m_powerOff.Value = values.PowerOffDelay;
        }
    }

    private static string State(BoardPen pen) => pen.Connected ? "connected" : "disconnected";

    private static void AddValue(TableLayoutPanel table, string caption, Control input, int column, int row)
    {
        table.Controls.Add(new Label { Text = caption, AutoSize = true, Anchor = AnchorStyles.Left }, column, row);
        table.Controls.Add(input, column + 1, row);
    }

    private static Button ActionButton(string text) => new() { Text = text, AutoSize = true, MinimumSize = new Size(90, 0) };

    private static NumericUpDown ValueInput(decimal maximum) => new()
    {
        Minimum = 0, Maximum = maximum, Width = 100, ThousandsSeparator = true,
        Anchor = AnchorStyles.Left,
    };
}
