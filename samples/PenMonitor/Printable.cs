using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Text;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>Text from a scenario or the prompt made safe to print on one line of a terminal.</summary>
internal static class Printable
{
    /// <summary>Control characters (escape sequences, line breaks, ...) as \uXXXX; everything else as it is.</summary>
    public static string Escape(string text)
    {
        if (!text.AsSpan().ContainsAnyInRange('\u0000', '\u001f') && !text.AsSpan().ContainsAnyInRange('\u007f', '\u009f'))
        {
            return text;
        }
        var escaped = new StringBuilder(text.Length + 16);
        foreach (char c in text)
        {
            if (char.IsControl(c))
            {
                escaped.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
            }
            else
            {
                escaped.Append(c);
            }
        }
        return escaped.ToString();
    }

    /// <summary>
    /// <paramref name="words"/> in lines of at most <paramref name="width"/> characters, one space
    /// between words and each line starting with <paramref name="indent"/>; a word longer than a
    /// line is cut across lines, so that no line is wider.
    /// </summary>
    public static IEnumerable<string> Wrap(IEnumerable<string> words, int width, string indent = "")
    {
        int room = Math.Max(1, width - indent.Length);
        var line = new StringBuilder(indent);
        foreach (string word in words.SelectMany(word => word.Chunk(room).Select(piece => new string(piece))))
        {
            if (line.Length > indent.Length && line.Length + 1 + word.Length > width)
            {
                yield return line.ToString();
                line.Clear().Append(indent);
            }
            line.Append(line.Length > indent.Length ? " " : "").Append(word);
        }
        yield return line.ToString();
    }

    /// <summary>At most <paramref name="length"/> characters of <paramref name="text"/>, cut with "...".</summary>
    public static string Shorten(string text, int length) => text.Length <= length ? text : text[..(length - 3)] + "...";
}
