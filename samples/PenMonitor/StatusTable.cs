using System;
using System.Globalization;
using System.IO;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>The five values of the first connected pen, as the component gives them.</summary>
/// <param name="Unreachable">Why the values could not be read, when they could not.</param>
internal readonly record struct PenStatus(string PenId, long Battery, long FreeStrokes, long UsedStrokes, long AutoPowerOff,
    string? Unreachable = null);

/// <summary>
/// The monitor's output: one header, then one row per happening, each with the status
/// of the first connected pen after it. One line per row, so that the table reads the
/// same in a terminal and in a log file; box-drawing characters only when writing to
/// a terminal, plain ASCII otherwise. Every column is as wide as the longest value
/// that can reach it, so the columns stay in line for a whole run.
/// </summary>
internal sealed class StatusTable(TextWriter output, bool ascii)
{
    /// <summary>The longest "what": "> set power-off 65535", "pen error -2147483648".</summary>
    public const int WhatWidth = 21;

    private const int TimeWidth = 9;     // "99999.99s", beyond any scenario's 3600 s
    private const int PenWidth = PenValues.MaxNameLength;
    private const int IdWidth = 16;
    private const int BatteryWidth = 4;  // "100%"
    private const int MemoryWidth = 10;  // 32 bits
    private const int DelayWidth = 5;    // 16 bits

    private readonly char m_bar = ascii ? '|' : '│';
    private readonly char m_rule = ascii ? '-' : '─';
    private readonly char m_cross = ascii ? '+' : '┼';

    /// <summary>Marks the rows of events that the component reported through its handler fields.</summary>
    public const string EventMark = "* ";

    /// <summary>Marks the rows of the monitor's own calls of the component.</summary>
    public const string CallMark = "> ";

    /// <summary>Marks the rows of failures that the component contained and reported.</summary>
    public const string ContainedMark = "! ";

    /// <summary>What the marks mean, printed above the table.</summary>
    public const string Legend =
        "Rows: '*' events the component reported, '>' the monitor's calls of the component, "
        + "'!' failures the component contained; unmarked, what the simulated pens and library did.";

    /// <summary>Plain text, above or below the table; control characters escaped.</summary>
    public void Note(string text) => output.WriteLine(Printable.Escape(text));

    public void Header()
    {
        output.WriteLine(
            $"{"time",TimeWidth}  {"what",-WhatWidth} {"pen",-PenWidth} {m_bar} {"first pen",-IdWidth} {"batt",BatteryWidth} "
            + $"{"free",MemoryWidth} {"used",MemoryWidth} {"off",DelayWidth}");
        output.WriteLine(
            $"{Rule(TimeWidth)}  {Rule(WhatWidth)} {Rule(PenWidth)} {m_cross} {Rule(IdWidth)} {Rule(BatteryWidth)} "
            + $"{Rule(MemoryWidth)} {Rule(MemoryWidth)} {Rule(DelayWidth)}");
    }

    /// <summary>One row.</summary>
    /// <param name="time">Since the start of the run.</param>
    /// <param name="what">What happened.</param>
    /// <param name="pen">The pen it happened to, if any.</param>
    /// <param name="status">The first connected pen's status afterwards; null when none is connected.</param>
    /// <param name="note">Said after the status, such as the value read back.</param>
    public void Row(TimeSpan time, string what, string? pen, PenStatus? status, string? note = null)
    {
        string values = status is PenStatus { Unreachable: string why } unreachable
            ? $"{unreachable.PenId,-IdWidth} {why}"
            : status is PenStatus s
            ? string.Create(CultureInfo.InvariantCulture,
                $"{s.PenId,-IdWidth} {s.Battery + "%",BatteryWidth} {s.FreeStrokes,MemoryWidth} {s.UsedStrokes,MemoryWidth} {s.AutoPowerOff,DelayWidth}")
            : "(no pen connected)";
        Row(time, what, pen, values, note);
    }

    /// <summary>One row whose status columns say <paramref name="state"/> instead of values.</summary>
    public void Row(TimeSpan time, string what, string? pen, string state, string? note)
    {
        string seconds = time.TotalSeconds.ToString("0.00", CultureInfo.InvariantCulture) + "s";
        string line = $"{seconds,TimeWidth}  {what,-WhatWidth} {pen ?? "",-PenWidth} {m_bar} {state}";
        output.WriteLine(Printable.Escape(note is null ? line : $"{line}  {note}"));
    }

    private string Rule(int width) => new(m_rule, width);
}
