using System;
using System.Collections.Generic;
using System.Text.Json;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The line on which each member and array element of a JSON text starts, by path
/// ("steps[3].pen"), so that a message about a value that is well-formed but wrong
/// can point at the line, as the parser does for malformed text.
/// </summary>
internal sealed class JsonLineMap
{
    private readonly Dictionary<string, int> m_lines = new(StringComparer.Ordinal);

    /// <summary>Maps a JSON text that is known to be well-formed.</summary>
    /// <param name="utf8">The text.</param>
    /// <param name="options">The reader options it was parsed with (comments, trailing commas).</param>
    public JsonLineMap(ReadOnlySpan<byte> utf8, JsonReaderOptions options)
    {
        int[] lineStarts = LineStarts(utf8);
        var reader = new Utf8JsonReader(utf8, options);
        var containers = new Stack<(string Path, bool IsArray, int Next)>();
        string? member = null;
        while (reader.Read())
        {
            if (reader.TokenType == JsonTokenType.PropertyName)
            {
                member = reader.GetString()!;
                m_lines[Join(containers.Peek().Path, member)] = LineOf(lineStarts, reader.TokenStartIndex);
                continue;
            }
            if (reader.TokenType is JsonTokenType.EndObject or JsonTokenType.EndArray)
            {
                containers.Pop();
                continue;
            }
            string path = "";
            if (containers.Count > 0)
            {
                var (parent, isArray, next) = containers.Pop();
                containers.Push((parent, isArray, next + 1));
                path = isArray ? $"{parent}[{next}]" : Join(parent, member!);
                if (isArray)
                {
                    m_lines[path] = LineOf(lineStarts, reader.TokenStartIndex);
                }
            }
            if (reader.TokenType is JsonTokenType.StartObject or JsonTokenType.StartArray)
            {
                containers.Push((path, reader.TokenType == JsonTokenType.StartArray, 0));
            }
        }
    }

    /// <summary>
    /// The objects and arrays still open where a text that was cut short ends, innermost
    /// first: the character that would close each and the 1-based line it opens on.
    /// </summary>
    public static (char Closer, int Line)[] OpenAtEnd(ReadOnlySpan<byte> utf8, JsonReaderOptions options)
    {
        int[] lineStarts = LineStarts(utf8);
        // Not the final block: a reader that runs out of text stops instead of failing.
        var reader = new Utf8JsonReader(utf8, isFinalBlock: false, new JsonReaderState(options));
        var open = new Stack<(char Closer, int Line)>();
        try
        {
            while (reader.Read())
            {
                if (reader.TokenType is JsonTokenType.StartObject or JsonTokenType.StartArray)
                {
                    open.Push((reader.TokenType == JsonTokenType.StartObject ? '}' : ']', LineOf(lineStarts, reader.TokenStartIndex)));
                }
                else if (reader.TokenType is JsonTokenType.EndObject or JsonTokenType.EndArray)
                {
                    open.Pop();
                }
            }
        }
        catch (JsonException)
        {
            // Malformed before its end: what was open up to there.
        }
        return [.. open];
    }

    /// <summary>The 1-based line of a path, or of its nearest mapped parent; 1 when nothing matches.</summary>
    public int LineOf(string path)
    {
        for (string? candidate = path; !string.IsNullOrEmpty(candidate); candidate = Parent(candidate))
        {
            if (m_lines.TryGetValue(candidate, out int line))
            {
                return line;
            }
        }
        return 1;
    }

    private static string Join(string parent, string member) => parent.Length == 0 ? member : parent + "." + member;

    private static string? Parent(string path)
    {
        int cut = path.LastIndexOfAny(['.', '[']);
        return cut < 0 ? null : path[..cut];
    }

    private static int[] LineStarts(ReadOnlySpan<byte> utf8)
    {
        var starts = new List<int> { 0 };
        for (int i = 0; i < utf8.Length; i++)
        {
            if (utf8[i] == (byte)'\n')
            {
                starts.Add(i + 1);
            }
        }
        return [.. starts];
    }

    private static int LineOf(int[] lineStarts, long offset)
    {
        int found = Array.BinarySearch(lineStarts, (int)offset);
        return (found >= 0 ? found : ~found - 1) + 1;
    }
}
