using System;
using System.Globalization;
using System.IO;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>One pen's values, as its <see cref="QelPen"/> gives them; the values only when it is connected.</summary>
/// <param name="Charging">Whether the battery is recharging, shown as a '+' after its percentage.</param>
/// <param name="Unreachable">Why the values could not be read, when they could not.</param>
internal readonly record struct PenStatus(string PenId, bool Connected, byte Battery, ushort BatteryLevel, uint FreeStrokes,
    uint UsedStrokes, ushort AutoPowerOff, bool Charging = false, string? Unreachable = null);

/// <summary>
/// The monitor's output: one header, then one row per happening, each with the status
/// of the pen it concerns after it; a status lists every pen, one row each. Every line
/// fits the width: a row is one line from <see cref="OneLineWidth"/> columns on; in a
/// narrower terminal, and at the 80 columns of a log file, the pen's status goes on a
/// line of its own under the row, after the same bar. A note that does not fit is
/// wrapped under the row. Box-drawing characters only when writing to a terminal,
/// plain ASCII otherwise. Every column is as wide as the longest value that can reach
/// it, so the columns stay in line for a whole run.
/// </summary>
/// <param name="output">Where the table goes.</param>
/// <param name="ascii">Plain ASCII instead of box-drawing characters.</param>
/// <param name="width">The columns every line is fitted to; the rows take at least <see cref="NarrowestWidth"/>.</param>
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

    // Time, what and pen: the columns before the bar.
    private const int HappeningWidth = TimeWidth + 2 + WhatWidth + 1 + PenWidth;
    private const int StatusWidth =
        IdWidth + 1 + ConnectedWidth + 1 + BatteryWidth + 1 + LevelWidth + 1 + MemoryWidth + 1 + MemoryWidth + 1 + DelayWidth;

    /// <summary>The narrowest width whose rows are one line each: the header's.</summary>
    public const int OneLineWidth = HappeningWidth + 3 + StatusWidth;

    /// <summary>The narrowest the rows get: a pen's status on its own line, under the "what" column.</summary>
    public const int NarrowestWidth = TimeWidth + 2 + 2 + StatusWidth;

    // A status line below the row starts under the "what" column.
    private static readonly string s_statusIndent = new(' ', TimeWidth + 2);

    private readonly char m_bar = ascii ? '|' : '│';
    private readonly char m_rule = ascii ? '-' : '─';
    private readonly char m_cross = ascii ? '+' : '┼';
    private readonly bool m_oneLine = width >= OneLineWidth;
    private readonly int m_rowWidth = Math.Max(width, NarrowestWidth);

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
    public void Paragraph(string text) => WriteWrapped(Printable.Escape(text), width, "");

    /// <summary>The columns that text above and below the table is wrapped to.</summary>
    public int Width => width;

    public void Header()
    {
        string happening = $"{"time",TimeWidth}  {"what",-WhatWidth} {"pen",-PenWidth}";
        string status = $"{"identifier",-IdWidth} {"conn",-ConnectedWidth} {"batt",BatteryWidth} {"level",LevelWidth} "
            + $"{"free",MemoryWidth} {"used",MemoryWidth} {"off",DelayWidth}";
        string statusRule = $"{Rule(IdWidth)} {Rule(ConnectedWidth)} {Rule(BatteryWidth)} {Rule(LevelWidth)} "
            + $"{Rule(MemoryWidth)} {Rule(MemoryWidth)} {Rule(DelayWidth)}";
        if (m_oneLine)
        {
            output.WriteLine($"{happening} {m_bar} {status}");
            output.WriteLine($"{Rule(TimeWidth)}  {Rule(WhatWidth)} {Rule(PenWidth)} {m_cross} {statusRule}");
        }
        else
        {
            output.WriteLine($"{happening} note");
            output.WriteLine($"{s_statusIndent}{m_bar} {status}");
            output.WriteLine($"{Rule(TimeWidth)}  {m_cross} {statusRule}");
        }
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
        string name = Printable.Shorten(Printable.Escape(pen ?? ""), PenWidth);
        string happening = $"{seconds,TimeWidth}  {Printable.Escape(what),-WhatWidth} {name,-PenWidth}";
        state = Printable.Escape(state);
        string? said = note is null ? null : Printable.Escape(note);
        if (m_oneLine)
        {
            OneLineRow(happening, state, said);
        }
        else
        {
            TwoLineRow(happening, state, said);
        }
    }

    // The row, its note after the status when it fits, else wrapped under the status.
    private void OneLineRow(string happening, string state, string? note)
    {
        string line = $"{happening} {m_bar} {state}";
        if (note is not null && line.Length + 2 + note.Length <= m_rowWidth)
        {
            output.WriteLine($"{line}  {note}");
            return;
        }
        output.WriteLine(line.TrimEnd());
        if (note is not null)
        {
            WriteWrapped(note, m_rowWidth, new string(' ', HappeningWidth + 3));
        }
    }

    // The row with its note after the pen, wrapped in that column; then the status under it.
    private void TwoLineRow(string happening, string state, string? note)
    {
        if (note is null)
        {
            output.WriteLine(happening.TrimEnd());
        }
        else
        {
            bool first = true;
            foreach (string line in Printable.Wrap(Words(note), m_rowWidth, new string(' ', HappeningWidth + 1)))
            {
                output.WriteLine(first ? happening + line[HappeningWidth..] : line);
                first = false;
            }
        }
        if (state.Length > 0)
        {
            output.WriteLine($"{s_statusIndent}{m_bar} {state}");
        }
    }

    private void WriteWrapped(string text, int columns, string indent)
    {
        foreach (string line in Printable.Wrap(Words(text), columns, indent))
        {
            output.WriteLine(line);
        }
    }

    private static string[] Words(string text) => text.Split(' ', StringSplitOptions.RemoveEmptyEntries);

    private string Rule(int columns) => new(m_rule, columns);
}
