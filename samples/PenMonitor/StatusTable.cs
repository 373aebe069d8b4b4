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
/// a terminal, plain ASCII otherwise.
/// </summary>
internal sealed class StatusTable(TextWriter output, bool ascii)
{
    private const int WhatWidth = 18;
    private const int PenWidth = 6;

    private readonly char m_bar = ascii ? '|' : '│';
    private readonly char m_rule = ascii ? '-' : '─';
    private readonly char m_cross = ascii ? '+' : '┼';

    /// <summary>Marks the rows of events that the component reported, as opposed to what the pens did.</summary>
    public const string EventMark = "* ";

    /// <summary>Plain text, above or below the table.</summary>
    public void Note(string text) => output.WriteLine(text);

    public void Header()
    {
        output.WriteLine(
            $"{"time",6}  {"what",-WhatWidth} {"pen",-PenWidth} {m_bar} {"first pen",-16} {"batt",4} {"free",8} {"used",8} {"off",5}");
        output.WriteLine(
            $"{Rule(6)}  {Rule(WhatWidth)} {Rule(PenWidth)} {m_cross} {Rule(16)} {Rule(4)} {Rule(8)} {Rule(8)} {Rule(5)}");
    }

    /// <summary>One row.</summary>
    /// <param name="time">Since the start of the run.</param>
    /// <param name="what">What happened.</param>
    /// <param name="pen">The pen it happened to, if any.</param>
    /// <param name="status">The first connected pen's status afterwards; null when none is connected.</param>
    /// <param name="note">Said after the status, such as the value read back.</param>
    public void Row(TimeSpan time, string what, string? pen, PenStatus? status, string? note = null)
    {
        string seconds = time.TotalSeconds.ToString("0.00", CultureInfo.InvariantCulture) + "s";
        string values = status is PenStatus { Unreachable: string why } unreachable
            ? $"{unreachable.PenId,-16} {why}"
            : status is PenStatus s
            ? string.Create(CultureInfo.InvariantCulture,
                $"{s.PenId,-16} {s.Battery + "%",4} {s.FreeStrokes,8} {s.UsedStrokes,8} {s.AutoPowerOff,5}")
            : "(no pen connected)";
        string line = $"{seconds,6}  {what,-WhatWidth} {pen ?? "",-PenWidth} {m_bar} {values}";
        output.WriteLine(note is null ? line : $"{line}  {note}");
    }

    private string Rule(int width) => new(m_rule, width);
}
