using System;
using System.Globalization;
using System.IO;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>One pen's values, as its <see cref="Pen"/> gives them; the values only when it is connected.</summary>
/// <param name="Charging">Whether the battery is recharging, shown as a '+' after its percentage.</param>
/// <param name="Unreachable">Why the values could not be read, when they could not.</param>
internal readonly record struct PenStatus(string PenId, bool Connected, byte Battery, ushort BatteryLevel, uint FreeStrokes,
    uint UsedStrokes, ushort AutoPowerOff, bool Charging = false, string? Unreachable = null);

/// <summary>
/// The monitor's output: one header, then one row per happening, each with the status
/// of the pen it concerns after it; a status lists every pen, one row each. One line per row, so that the table reads the
/// same in a terminal and in a log file; box-drawing characters only when writing to
/// a terminal, plain ASCII otherwise. Every column is as wide as the longest value
/// that can reach it, so the columns stay in line for a whole run.
/// </summary>
/// <param name="output">Where the table goes.</param>
/// <param name="ascii">Plain ASCII instead of box-drawing characters.</param>
/// <param name="width">The columns the text above and below the table is wrapped to.</param>
internal sealed class StatusTable(TextWriter output, bool ascii, int width = StatusTable.DefaultWidth)
{
    /// <summary>The width of a terminal whose width is not known, and of a log file.</summary>
    public const int DefaultWidth = 80;

    /// <summary>The longest "what": "> set power-off 65535", "pen error -2147483648".</summary>
    public const int WhatWidth = 21;

    private const int TimeWidth = 9;     // "99999.99s", beyond any scenario's 3600 s
    private const int PenWidth = PenValues.MaxNameLength;
    private const int IdWidth = 16;
    private const int ConnectedWidth = 4; // "conn": "yes", "no"
    private const int BatteryWidth = 5;  // "255%+"
    private const int LevelWidth = 5;    // 16 bits
    private const int MemoryWidth = 10;  // 32 bits
    private const int DelayWidth = 5;    // 16 bits

    private readonly char m_bar = ascii ? '|' : '│';
    private readonly char m_rule = ascii ? '-' : '─';
    private readonly char m_cross = ascii ? '+' : '┼';

    /// <summary>Marks the rows of events that the component reported, each for the pen it names.</summary>
    public const string EventMark = "* ";

    /// <summary>Marks the rows of the monitor's own calls of the component.</summary>
    public const string CallMark = "> ";

    /// <summary>Marks the rows of failures that the component contained and reported.</summary>
    public const string ContainedMark = "! ";

    /// <summary>What the marks mean, printed above the table.</summary>
    public const string Legend =
        "Rows: '*' events the component reported, each naming its pen, '>' the monitor's calls of the component, "
        + "'!' failures the component contained; unmarked, what the simulated pens and library did. "
        + "Each row shows its pen as the component reads it afterwards; a '+' after the battery: recharging.";

    /// <summary>Plain text, above or below the table; control characters escaped.</summary>
    public void Note(string text) => output.WriteLine(Printable.Escape(text));

    /// <summary>Text as <see cref="Note"/> writes it, wrapped at spaces to the width.</summary>
    public void Paragraph(string text)
    {
        foreach (string line in Printable.Wrap(Printable.Escape(text).Split(' ', StringSplitOptions.RemoveEmptyEntries), width))
        {
            output.WriteLine(line);
        }
    }

    /// <summary>The columns that text above and below the table is wrapped to.</summary>
    public int Width => width;

    public void Header()
    {
        output.WriteLine(
            $"{"time",TimeWidth}  {"what",-WhatWidth} {"pen",-PenWidth} {m_bar} {"identifier",-IdWidth} {"conn",-ConnectedWidth} "
            + $"{"batt",BatteryWidth} {"level",LevelWidth} {"free",MemoryWidth} {"used",MemoryWidth} {"off",DelayWidth}");
        output.WriteLine(
            $"{Rule(TimeWidth)}  {Rule(WhatWidth)} {Rule(PenWidth)} {m_cross} {Rule(IdWidth)} {Rule(ConnectedWidth)} "
            + $"{Rule(BatteryWidth)} {Rule(LevelWidth)} {Rule(MemoryWidth)} {Rule(MemoryWidth)} {Rule(DelayWidth)}");
    }

    /// <summary>One row.</summary>
    /// <param name="time">Since the start of the run.</param>
    /// <param name="what">What happened.</param>
    /// <param name="pen">The pen it happened to, if any.</param>
    /// <param name="status">That pen's status afterwards.</param>
    /// <param name="note">Said after the status, such as the value read back.</param>
    public void Row(TimeSpan time, string what, string? pen, PenStatus status, string? note = null)
    {
        string values = status switch
        {
            { Unreachable: string why } => $"{status.PenId,-IdWidth} {why}",
            { Connected: false } => $"{status.PenId,-IdWidth} {"no",-ConnectedWidth} (not connected: nothing to read)",
            _ => string.Create(CultureInfo.InvariantCulture,
                $"{status.PenId,-IdWidth} {"yes",-ConnectedWidth} {status.Battery + (status.Charging ? "%+" : "% "),BatteryWidth} {status.BatteryLevel,LevelWidth} "
                + $"{status.FreeStrokes,MemoryWidth} {status.UsedStrokes,MemoryWidth} {status.AutoPowerOff,DelayWidth}"),
        };
        Row(time, what, pen, values, note);
    }

    /// <summary>One row whose status columns say <paramref name="state"/> instead of values.</summary>
    public void Row(TimeSpan time, string what, string? pen, string state, string? note)
    {
        string seconds = time.TotalSeconds.ToString("0.00", CultureInfo.InvariantCulture) + "s";
        // A name from the library may be longer than a scenario's; it is cut, not the columns moved.
        string name = Printable.Shorten(pen ?? "", PenWidth);
        string line = $"{seconds,TimeWidth}  {what,-WhatWidth} {name,-PenWidth} {m_bar} {state}";
        output.WriteLine(Printable.Escape(note is null ? line.TrimEnd() : $"{line}  {note}"));
    }

    private string Rule(int width) => new(m_rule, width);
}
