using System;
using System.Collections.Generic;
using System.Linq;
using System.Text.RegularExpressions;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>
/// The monitor's output read back as its one-line layout prints it: each row on one
/// line, the pen's status after the bar, then the note; the summary on one line. A
/// narrower table puts the status on a line of its own under the row ("| ..."), wraps
/// a long note under the row, and wraps the summary; the tests read what they say,
/// whatever the width.
/// </summary>
internal static partial class PrintedTable
{
    // Where a one-line row has its bar: after the time, what and pen columns and a space;
    // where a two-line row has its note.
    private const int BarColumn = 46;

    // The prompt's, which a row follows on the same line when the input is not echoed.
    private const string Prompt = "pen> ";

    /// <summary>The lines of <paramref name="output"/>, each row and the summary joined into one.</summary>
    public static string[] Fold(string output)
    {
        var folded = new List<string>();
        string[] lines = [.. output.Split('\n').Select(line => line.TrimEnd('\r'))];
        for (int i = 0; i < lines.Length; i++)
        {
            string prompt = lines[i].StartsWith(Prompt, StringComparison.Ordinal) && IsRow(lines[i][Prompt.Length..]) ? Prompt : "";
            string first = lines[i][prompt.Length..];
            bool summary = first.StartsWith("Summary: ", StringComparison.Ordinal);
            bool row = IsRow(first);
            var under = new List<string>();
            while ((row || summary) && i + 1 < lines.Length && lines[i + 1].Length > 0
                && (summary || lines[i + 1].StartsWith(' ')) && !IsRow(lines[i + 1]))
            {
                under.Add(lines[++i]);
            }
            folded.Add(prompt + (summary ? string.Join(' ', [first, .. under]) : row ? OneLine(first, under) : first));
        }
        return [.. folded];
    }

    /// <summary>Whether a line is a row's, or its first: it starts with a time.</summary>
    public static bool IsRow(string line) => RowStart().IsMatch(line);

    // A row and the lines under it: the status line, if any, and the rest of its note.
    private static string OneLine(string first, List<string> under)
    {
        string? status = under.Select(line => StatusLine().Match(line)).Where(m => m.Success).Select(m => m.Groups[1].Value).FirstOrDefault();
        IEnumerable<string> noteLines = under.Where(line => !StatusLine().IsMatch(line)).Select(line => line.Trim());
        bool oneLine = first.Length > BarColumn && first[BarColumn] is '|' or '│';
        if (oneLine)
        {
            // Its note, when it did not fit after the status, is all under it.
            string rest = string.Join(' ', noteLines);
            return rest.Length == 0 ? first : $"{first.PadRight(BarColumn + 2)}  {rest}";
        }
        string note = string.Join(' ', first.Length > BarColumn ? [first[BarColumn..], .. noteLines] : noteLines);
        string line = $"{first[..Math.Min(first.Length, BarColumn)].PadRight(BarColumn)}| {status}";
        return note.Length == 0 ? line.TrimEnd() : $"{line}  {note}";
    }

    [GeneratedRegex(@"^\s*\d+\.\d\ds  ")]
    private static partial Regex RowStart();

    // The status of a row too narrow for it, under the row's "what" column.
    [GeneratedRegex(@"^ {11}[|│] (.*)$")]
    private static partial Regex StatusLine();
}
