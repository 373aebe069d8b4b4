using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Text.RegularExpressions;

namespace Tavrex.Pen.Generators;

/// <summary>
/// The rows of native/component/PenEntries.h, read as the C preprocessor would expand them: a row is
/// KIND(arguments), on one line or over several; comments, blank lines and preprocessor
/// lines are skipped. Anything else is an error of its line, so that no row is left out
/// unseen, and so is a row inside a preprocessor condition, since the text alone cannot tell
/// whether the compiler keeps it. Plain .NET without the compiler's API, so that tests compile it too.
/// </summary>
internal sealed class PenEntryList
{
    private const string KindPrefix = "QELNET_PEN_";

    // The arguments of each kind, as the list's header comment states them.
    private static readonly Dictionary<string, (PenEntryKind Kind, string[] Arguments)> s_kinds = new()
    {
        ["GETTER"] = (PenEntryKind.Getter, ["Name", "CType", "Member", "Function"]),
        ["SETTER"] = (PenEntryKind.Setter, ["Name", "CType", "Member", "Function"]),
        ["INDEXED_GETTER"] = (PenEntryKind.IndexedGetter, ["Name", "KeyType", "CType", "Member", "Function"]),
        ["INDEXED_SETTER"] = (PenEntryKind.IndexedSetter, ["Name", "KeyType", "CType", "Member", "Function"]),
        ["COMMAND"] = (PenEntryKind.Command, ["Name", "Member", "Function"]),
    };

    // The fixed-width C types a row may have, and their .NET types. A record struct of the C
    // header (a name that starts with QelNet) has a .NET mirror of the same name.
    private static readonly Dictionary<string, string> s_integers = new()
    {
        ["uint8_t"] = "byte",
        ["uint16_t"] = "ushort",
        ["uint32_t"] = "uint",
        ["uint64_t"] = "ulong",
        ["int32_t"] = "int",
    };

    private const string RecordPrefix = "QelNet";

    // The yes/no of the C header, a bool in .NET; spelled so in a row, since to the compiler it
    // is a byte. Named like a record, and looked for before one.
    private const string YesNo = "QelNetBool";

    private static readonly Regex s_identifier = new(@"^[A-Za-z_]\w*$", RegexOptions.CultureInvariant);
    private static readonly Regex s_row = new(@"^(\w+)\s*\((.*)\)$", RegexOptions.CultureInvariant | RegexOptions.Singleline);
    private static readonly Regex s_directive = new(@"^#\s*(\w*)", RegexOptions.CultureInvariant);

    private readonly List<PenEntryRow> m_rows = [];
    private readonly List<PenEntryError> m_errors = [];

    private PenEntryList()
    {
    }

    internal IReadOnlyList<PenEntryRow> Rows => m_rows;

    internal IReadOnlyList<PenEntryError> Errors => m_errors;

    /// <summary>Whether a .NET type of a row is the mirror of a C record struct.</summary>
    internal static bool IsRecord(string dotNetType) => dotNetType.StartsWith(RecordPrefix, StringComparison.Ordinal);

    internal static PenEntryList Parse(string text)
    {
        var list = new PenEntryList();
        string[] lines = text.Replace("\r\n", "\n").Split('\n');
        bool inComment = false;
        bool inDirective = false;
        // The lines where the conditions around the current line open, innermost last.
        var conditions = new Stack<int>();
        var row = new StringBuilder();
        int rowLine = 0;
        for (int i = 0; i < lines.Length; i++)
        {
            string code = WithoutComments(lines[i], ref inComment).Trim();
            if (inDirective)
            {
                inDirective = Continued(code);
                continue;
            }
            if (rowLine != 0)
            {
                row.Append(' ').Append(code);
            }
            else if (code.Length == 0)
            {
                continue;
            }
            else if (code[0] == '#')
            {
                FollowConditions(s_directive.Match(code).Groups[1].Value, i + 1, conditions);
                inDirective = Continued(code);
                continue;
            }
            else
            {
                row.Clear().Append(code);
                rowLine = i + 1;
            }
            if (Balanced(row.ToString()))
            {
                if (conditions.Count == 0)
                {
                    list.Read(row.ToString(), rowLine);
                }
                else
                {
                    list.Fail(PenEntryFault.Conditional, rowLine,
                        $"the row is inside the preprocessor condition that opens on line {conditions.Peek()}: its import " +
                        "would be made whether or not the compiler keeps the row, so rows stand outside conditions");
                }
                rowLine = 0;
            }
        }
        if (rowLine != 0)
        {
            list.Fail(PenEntryFault.Malformed, rowLine, "the row has no closing parenthesis");
        }
        return list;
    }

    // Follows the conditions that a directive opens and closes; #elif and #else stay inside theirs.
    private static void FollowConditions(string directive, int line, Stack<int> conditions)
    {
        if (directive is "if" or "ifdef" or "ifndef")
        {
            conditions.Push(line);
        }
        else if (directive == "endif" && conditions.Count > 0)
        {
            conditions.Pop();
        }
    }

    // Whether a preprocessor line goes on on the next one.
    private static bool Continued(string code) => code.Length > 0 && code[code.Length - 1] == '\\';

    // The code of one line, without its comments; a block comment may go on over lines.
    private static string WithoutComments(string line, ref bool inComment)
    {
        var code = new StringBuilder();
        for (int i = 0; i < line.Length; i++)
        {
            if (inComment)
            {
                if (line[i] == '*' && i + 1 < line.Length && line[i + 1] == '/')
                {
                    inComment = false;
                    i++;
                }
                continue;
            }
            if (line[i] == '/' && i + 1 < line.Length && line[i + 1] == '/')
            {
                break;
            }
            if (line[i] == '/' && i + 1 < line.Length && line[i + 1] == '*')
            {
                inComment = true;
                i++;
                code.Append(' ');
                continue;
            }
            code.Append(line[i]);
        }
        return code.ToString();
    }

    // Whether the row has opened and closed its parenthesis (a row without one is read as it stands).
    private static bool Balanced(string row) =>
        row.IndexOf('(') < 0 || row.Count(c => c == '(') <= row.Count(c => c == ')');

    private void Read(string text, int line)
    {
        Match row = s_row.Match(text);
        if (!row.Success)
        {
            Fail(PenEntryFault.Malformed, line, $"'{text}' is not a row: a row is KIND(arguments), alone on its line");
            return;
        }
        string macro = row.Groups[1].Value;
        if (!macro.StartsWith(KindPrefix, StringComparison.Ordinal) ||
            !s_kinds.TryGetValue(macro.Substring(KindPrefix.Length), out (PenEntryKind Kind, string[] Arguments) kind))
        {
            Fail(PenEntryFault.UnknownKind, line,
                $"unknown kind of row {macro}; the kinds are {string.Join(", ", s_kinds.Keys.Select(k => KindPrefix + k))}");
            return;
        }
        string[] arguments = row.Groups[2].Value.Split(',').Select(a => a.Trim()).ToArray();
        if (arguments.Length != kind.Arguments.Length)
        {
            Fail(PenEntryFault.Malformed, line,
                $"{macro} takes {kind.Arguments.Length} arguments ({string.Join(", ", kind.Arguments)}), not {arguments.Length}");
            return;
        }
        string? bad = arguments.FirstOrDefault(a => !s_identifier.IsMatch(a));
        if (bad is not null)
        {
            Fail(PenEntryFault.Malformed, line, $"'{bad}' is not a name: every argument of {macro} is a C identifier");
            return;
        }
        string name = arguments[0];
        if (m_rows.Any(r => r.Name == name))
        {
            Fail(PenEntryFault.Malformed, line, $"a second row named {name}");
            return;
        }
        string? keyType = null;
        string? valueType = null;
        int key = Array.IndexOf(kind.Arguments, "KeyType");
        if (key >= 0 && !s_integers.TryGetValue(arguments[key], out keyType))
        {
            Fail(PenEntryFault.UnknownType, line,
                $"unknown key type {arguments[key]}; a key is one of {string.Join(", ", s_integers.Keys)}");
            return;
        }
        int value = Array.IndexOf(kind.Arguments, "CType");
        if (value >= 0 && (valueType = DotNetType(arguments[value])) is null)
        {
            Fail(PenEntryFault.UnknownType, line,
                $"unknown type {arguments[value]}; a value is one of {string.Join(", ", s_integers.Keys)}, {YesNo} or a record struct {RecordPrefix}...");
            return;
        }
        m_rows.Add(new PenEntryRow(kind.Kind, name, keyType, valueType,
            arguments[Array.IndexOf(kind.Arguments, "Function")], line));
    }

    private static string? DotNetType(string cType) =>
        s_integers.TryGetValue(cType, out string? integer) ? integer
        : cType == YesNo ? "bool"
        : cType.Length > RecordPrefix.Length && IsRecord(cType) ? cType
        : null;

    private void Fail(PenEntryFault fault, int line, string message) => m_errors.Add(new PenEntryError(fault, line, message));
}
