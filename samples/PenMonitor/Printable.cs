using System;
using System.Globalization;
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

    /// <summary>At most <paramref name="length"/> characters of <paramref name="text"/>, cut with "...".</summary>
    public static string Shorten(string text, int length) => text.Length <= length ? text : text[..(length - 3)] + "...";
}
