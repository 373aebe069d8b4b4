using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text;
using System.Text.Json;
using System.Text.Json.Serialization;
using System.Text.RegularExpressions;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// Reads a scenario from JSON and checks it, so that a run never starts on a step
/// it cannot carry out. Every problem becomes an <see cref="InputException"/> whose
/// one-line message names the source, the line and the field.
/// </summary>
internal static partial class ScenarioReader
{
    /// <summary>What the monitor runs without arguments.</summary>
    public const string BuiltInSource = "built-in scenario";

    private const int DefaultRawDataSize = 64;
    /// <summary>The most bytes a step sends or writes.</summary>
    public const int MaxDataSize = 1024 * 1024;
    private const double MaxSeconds = 3600;
    private static readonly TimeSpan s_tail = TimeSpan.FromSeconds(1);

    private static readonly JsonSerializerOptions s_options = new()
    {
        PropertyNamingPolicy = JsonNamingPolicy.CamelCase,
        UnmappedMemberHandling = JsonUnmappedMemberHandling.Disallow,
        ReadCommentHandling = JsonCommentHandling.Skip,
        AllowTrailingCommas = true,
        AllowDuplicateProperties = false,
    };

    private static readonly JsonReaderOptions s_readerOptions = new()
    {
        CommentHandling = JsonCommentHandling.Skip,
        AllowTrailingCommas = true,
    };

    // Which fields each kind of step takes besides "at" and "do"; the first ones listed are required.
    private static readonly Dictionary<StepKind, (string[] Required, string[] Optional)> s_fields = new()
    {
        [StepKind.Add] = (["pen"], []),
        [StepKind.Remove] = (["pen"], []),
        [StepKind.Disconnect] = (["pen"], []),
        [StepKind.Reconnect] = (["pen"], []),
        [StepKind.Set] = (["pen", "values"], []),
        [StepKind.RawData] = (["pen"], ["size"]),
        [StepKind.PenError] = (["pen", "code"], []),
        [StepKind.SetPowerOff] = (["delay"], ["pen"]),
        [StepKind.FailNext] = (["function", "code"], []),
        [StepKind.Status] = ([], []),
        [StepKind.Write] = (["pen"], ["size"]),
    };

    /// <summary>Each kind of step with the fields it takes, the optional ones in brackets: "setPowerOff delay [pen]".</summary>
    public static IEnumerable<string> StepForms() =>
        s_fields.Select(f => string.Join(' ', [Camel(f.Key), .. f.Value.Required, .. f.Value.Optional.Select(o => $"[{o}]")]));

    /// <summary>The scenario the monitor runs when it is given none.</summary>
    public static Scenario ReadBuiltIn()
    {
        using Stream stream = Assembly.GetExecutingAssembly().GetManifestResourceStream("PenMonitor.default.json")
            ?? throw new InvalidOperationException("The built-in scenario is missing from the assembly.");
        using var memory = new MemoryStream();
        stream.CopyTo(memory);
        return Parse(memory.ToArray(), BuiltInSource);
    }

    /// <summary>Reads a scenario file.</summary>
    /// <param name="path">The path as the user gave it; messages name it so.</param>
    public static Scenario ReadFile(string path)
    {
        if (path.Length == 0)
        {
            throw new InputException("--scenario needs a file name, not an empty one");
        }
        if (Directory.Exists(path))
        {
            throw new InputException($"cannot read scenario file '{path}': it is a folder");
        }
        byte[] bytes;
        try
        {
            bytes = File.ReadAllBytes(path);
        }
        catch (Exception e) when (e is IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException)
        {
            throw new InputException($"cannot read scenario file '{path}': {e.Message}");
        }
        return Parse(bytes, path);
    }

    /// <summary>Parses and checks a scenario.</summary>
    /// <param name="utf8">The JSON text.</param>
    /// <param name="source">Its name, for messages.</param>
    public static Scenario Parse(byte[] utf8, string source)
    {
        ReadOnlySpan<byte> text = utf8.AsSpan();
        if (text.StartsWith(Encoding.UTF8.Preamble))
        {
            text = text[Encoding.UTF8.Preamble.Length..];
        }
        if (text.Trim(" \t\r\n"u8).IsEmpty)
        {
            throw new InputException($"{source}: the file is empty; a scenario is one JSON object, {{ \"pens\": [...], \"steps\": [...] }}");
        }
        FileJson? file;
        try
        {
            file = JsonSerializer.Deserialize<FileJson>(text, s_options);
        }
        catch (JsonException e) when (IsCutShort(e))
        {
            throw new InputException(DescribeCutShort(source, JsonLineMap.OpenAtEnd(text, s_readerOptions), e));
        }
        catch (JsonException e)
        {
            throw new InputException(DescribeJsonError(source, e));
        }
        var checker = new Checker(source, new JsonLineMap(text, s_readerOptions));
        return checker.Check(file ?? throw checker.Error("", "the scenario is empty (null)"));
    }

    // The parser's words for a text that ends before its objects, arrays, strings or comments do.
    private static bool IsCutShort(JsonException e) =>
        e.Message.Contains("reached end of data", StringComparison.Ordinal)
        || e.Message.StartsWith("Expected depth to be zero at the end of the JSON payload", StringComparison.Ordinal);

    // Where the innermost open object or array starts, and what would close them all.
    private static string DescribeCutShort(string source, (char Closer, int Line)[] open, JsonException e)
    {
        if (open.Length == 0)
        {
            return $"{source}:{(e.LineNumber ?? 0) + 1}: invalid JSON: the file ended before the scenario did";
        }
        string closers = string.Concat(open.Select(o => o.Closer));
        string inside = open[0].Closer == '}' ? "an object" : "an array";
        string within = e.Message.StartsWith("Expected end of string", StringComparison.Ordinal) ? "a string in " : "";
        return $"{source}:{open[0].Line}: invalid JSON: the file ended inside {within}{inside} that starts on this line (missing '{closers}')";
    }

    private static string DescribeJsonError(string source, JsonException e)
    {
        string where = e.LineNumber is long line
            ? $"{source}:{line + 1}:{(e.BytePositionInLine ?? 0) + 1}"
            : source;
        string field = string.IsNullOrEmpty(e.Path) || e.Path == "$" ? "" : FieldOf(e.Path) + ": ";
        string message = e.Message;
        int suffix = message.IndexOf(" Path: ", StringComparison.Ordinal);
        if (suffix < 0)
        {
            suffix = message.IndexOf(" LineNumber: ", StringComparison.Ordinal);
        }
        if (suffix >= 0)
        {
            message = message[..suffix];
        }
        // The serializer's messages name .NET types; say in JSON terms what was wrong.
        Match unknown = UnmappedMember().Match(message);
        if (unknown.Success)
        {
            return $"{where}: {field}unknown field '{unknown.Groups[1].Value}'";
        }
        if (message.StartsWith("The JSON value could not be converted to", StringComparison.Ordinal))
        {
            return $"{where}: {field}{ExpectedKind(message)}";
        }
        Match duplicate = DuplicateMember().Match(message);
        if (duplicate.Success)
        {
            return $"{where}: {field}'{duplicate.Groups[1].Value}' given twice in one object";
        }
        return $"{where}: invalid JSON: {field}{message.TrimEnd('.')}";
    }

    private static string ExpectedKind(string message) =>
        message.Contains("System.String", StringComparison.Ordinal) ? "expected a string"
        : message.Contains("System.Boolean", StringComparison.Ordinal) ? "expected true or false"
        : message.Contains("UInt64", StringComparison.Ordinal) ? "expected a whole number from 0 up"
        : message.Contains("Int32", StringComparison.Ordinal) ? "expected a whole number"
        : message.Contains("System.Double", StringComparison.Ordinal) ? "expected a number"
        : message.Contains("List", StringComparison.Ordinal) ? "expected an array"
        : "expected an object";

    // "$.steps[3].pen" -> "steps[3].pen"; the serializer quotes odd member names as ['name'].
    private static string FieldOf(string path) =>
        QuotedMember().Replace(path.StartsWith("$.", StringComparison.Ordinal) ? path[2..] : path.TrimStart('$'), ".$1")
            .TrimStart('.');

    [GeneratedRegex("The JSON property '(.*)' could not be mapped")]
    private static partial Regex UnmappedMember();

    [GeneratedRegex("Duplicate property '(.*)' encountered")]
    private static partial Regex DuplicateMember();

    [GeneratedRegex(@"\['([^']*)'\]")]
    private static partial Regex QuotedMember();

    [GeneratedRegex("^(0[xX])?[0-9A-Fa-f]{1,16}$")]
    private static partial Regex HexId();

    // The well-formed scenario turned into the model, with every rule checked in
    // file order, so that the first message is about the first problem.
    private sealed class Checker(string source, JsonLineMap lines)
    {
        public InputException Error(string field, string problem) =>
            new(field.Length == 0
                ? $"{source}: {problem}"
                : $"{source}:{lines.LineOf(field)}: {field}: {problem}");

        private string Where(string field) => $"{source}:{lines.LineOf(field)}: {field}";

        public Scenario Check(FileJson file)
        {
            Dictionary<string, PenSpec> pens = CheckPens(file.Pens ?? []);
            List<Step> steps = CheckSteps(file.Steps ?? [], pens);
            TimeSpan last = steps.Count == 0 ? TimeSpan.Zero : steps[^1].At;
            TimeSpan duration = last + s_tail;
            if (file.Duration is double seconds)
            {
                duration = Seconds("duration", seconds);
                if (duration < last)
                {
                    throw Error("duration", $"{Format(seconds)} s ends before the last step at {Format(last.TotalSeconds)} s");
                }
            }
            string name = file.Name is { Length: > 0 } given ? given : Path.GetFileNameWithoutExtension(source);
            return new Scenario(name, file.Description, source, [.. pens.Values], steps, duration);
        }

        private Dictionary<string, PenSpec> CheckPens(List<PenJson?> list)
        {
            // By name, in the order listed; and which pen has each identifier.
            var pens = new Dictionary<string, PenSpec>(StringComparer.Ordinal);
            var ids = new Dictionary<ulong, string>();
            for (int i = 0; i < list.Count; i++)
            {
                string field = $"pens[{i}]";
                PenJson pen = list[i] ?? throw Error(field, "expected an object");
                if (pen.Name is null)
                {
                    throw Error(field, "missing field 'name'");
                }
                if (PenValues.PenNameProblem(pen.Name) is string problem)
                {
                    throw Error(field + ".name", problem);
                }
                if (pens.ContainsKey(pen.Name))
                {
                    throw Error(field + ".name", $"a second pen named '{pen.Name}'");
                }
                ulong id = pen.Id is null ? DefaultId(i) : ParseId(field + ".id", pen.Id);
                if (!ids.TryAdd(id, pen.Name))
                {
                    throw Error(field + ".id", $"the identifier of pen '{ids[id]}' too");
                }
                PenValue[] values = pen.Values is JsonElement given ? CheckValues(field + ".values", given) : [];
                pens.Add(pen.Name, new PenSpec(pen.Name, id, pen.Connected ?? true, pen.Present ?? false, values, Where(field)));
            }
            return pens;
        }

        private List<Step> CheckSteps(List<StepJson?> list, Dictionary<string, PenSpec> pens)
        {
            var steps = new List<Step>();
            for (int i = 0; i < list.Count; i++)
            {
                string field = $"steps[{i}]";
                steps.Add(CheckStep(field, list[i] ?? throw Error(field, "expected an object"), pens));
            }
            // Time order; steps due at the same time keep the order in which they were written.
            steps = [.. steps.OrderBy(s => s.At)];
            CheckPresence(steps, pens);
            return steps;
        }

        private Step CheckStep(string field, StepJson json, Dictionary<string, PenSpec> pens)
        {
            if (json.Do is null)
            {
                throw Error(field, "missing field 'do'");
            }
            if (!TryCamel(json.Do, out StepKind kind))
            {
                throw Error(field + ".do", $"unknown step '{json.Do}' (known: {string.Join(", ", s_fields.Keys.Select(Camel))})");
            }
            if (json.At is not double at)
            {
                throw Error(field, "missing field 'at'");
            }
            CheckFields(field, kind, json);
            var step = new Step(Seconds(field + ".at", at), kind, Where(field))
            {
                Pen = json.Pen,
                Values = json.Values is JsonElement values ? CheckValues(field + ".values", values) : [],
                Size = json.Size ?? DefaultRawDataSize,
                Code = json.Code ?? 0,
                Delay = json.Delay is JsonElement delay ? Delay(field + ".delay", delay) : (ushort)0,
                Function = json.Function,
            };
            if (step.Pen is not null && !pens.ContainsKey(step.Pen))
            {
                throw Error(field + ".pen", $"no pen named '{step.Pen}' (pens: {Names(pens)})");
            }
            if (kind == StepKind.Set && step.Values.Count == 0)
            {
                throw Error(field + ".values", "names no value to set");
            }
            if (kind is StepKind.RawData or StepKind.Write && (step.Size < 0 || step.Size > MaxDataSize))
            {
                throw Error(field + ".size", $"{step.Size} is not a size from 0 to {MaxDataSize} bytes");
            }
            if (kind == StepKind.FailNext && step.Code >= 0)
            {
                throw Error(field + ".code", $"{step.Code} is not an error code (they are negative)");
            }
            return step;
        }

        private void CheckFields(string field, StepKind kind, StepJson json)
        {
            var given = new Dictionary<string, bool>
            {
                ["pen"] = json.Pen is not null,
                ["values"] = json.Values is not null,
                ["size"] = json.Size is not null,
                ["code"] = json.Code is not null,
                ["delay"] = json.Delay is not null,
                ["function"] = json.Function is not null,
            };
            var (required, optional) = s_fields[kind];
            foreach (string name in required.Where(n => !given[n]))
            {
                throw Error(field, $"{StepNamed(kind)} needs field '{name}'");
            }
            foreach (string name in given.Where(g => g.Value).Select(g => g.Key).Except(required).Except(optional))
            {
                throw Error($"{field}.{name}", $"{StepNamed(kind)} takes no field '{name}'");
            }
        }

        // Walks the steps in time order, so that a step on a pen that is not there at that moment is refused.
        private static void CheckPresence(List<Step> steps, Dictionary<string, PenSpec> pens)
        {
            var present = pens.Values.Where(p => p.Present).Select(p => p.Name).ToHashSet(StringComparer.Ordinal);
            foreach (Step step in steps.Where(s => s.Pen is not null))
            {
                bool there = present.Contains(step.Pen!);
                string? problem = step.Kind switch
                {
                    StepKind.Add when there => $"pen '{step.Pen}' is already there at {Format(step.At.TotalSeconds)} s",
                    StepKind.Add => null,
                    _ when !there => $"pen '{step.Pen}' is not there at {Format(step.At.TotalSeconds)} s (add it first)",
                    _ => null,
                };
                if (problem is not null)
                {
                    throw new InputException($"{step.Where}: {problem}");
                }
                if (step.Kind == StepKind.Add)
                {
                    present.Add(step.Pen!);
                }
                else if (step.Kind == StepKind.Remove)
                {
                    present.Remove(step.Pen!);
                }
            }
        }

        private TimeSpan Seconds(string field, double seconds)
        {
            if (!double.IsFinite(seconds) || seconds < 0 || seconds > MaxSeconds)
            {
                throw Error(field, $"{Format(seconds)} is not a time from 0 to {MaxSeconds} seconds");
            }
            return TimeSpan.FromSeconds(seconds);
        }

        // The component takes the delay's 16 bits; both readings of them are accepted, and
        // the step holds them as the pen does, unsigned.
        private ushort Delay(string field, JsonElement json)
        {
            if (json.ValueKind != JsonValueKind.Number)
            {
                throw Error(field, ExpectedNumber(PenValues.MinDelay, PenValues.MaxDelay));
            }
            string? problem = PenValues.DelayProblem(json.GetRawText(), out ushort delay);
            return problem is null ? delay : throw Error(field, problem);
        }

        private PenValue[] CheckValues(string field, JsonElement json)
        {
            if (json.ValueKind != JsonValueKind.Object)
            {
                throw Error(field, "expected an object of value names to numbers, e.g. { \"BatteryRemainingCapacity\": 40 }");
            }
            var values = new List<PenValue>();
            foreach (JsonProperty value in json.EnumerateObject())
            {
                string where = $"{field}.{value.Name}";
                if (PenValues.NameProblem(value.Name) is string unknown)
                {
                    throw Error(where, unknown);
                }
                if (value.Value.ValueKind != JsonValueKind.Number)
                {
                    throw Error(where, ExpectedNumber(0, PenValues.Max(value.Name)));
                }
                if (PenValues.ValueProblem(value.Name, value.Value.GetRawText(), out ulong number) is string problem)
                {
                    throw Error(where, problem);
                }
                values.Add(new PenValue(value.Name, number));
            }
            return [.. values];
        }

        private static string ExpectedNumber(long min, ulong max) => $"expected a whole number from {min} to {max}";

        private ulong ParseId(string field, string text)
        {
            if (!HexId().IsMatch(text))
            {
                throw Error(field, $"'{text}' is not an identifier (1 to 16 hexadecimal digits)");
            }
            string digits = text.StartsWith("0x", StringComparison.OrdinalIgnoreCase) ? text[2..] : text;
            ulong id = ulong.Parse(digits, NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture);
            return id != 0 ? id : throw Error(field, "0 is not a valid pen identifier");
        }
    }

    /// <summary>Identifiers for pens that name none: recognisable, and different for each pen.</summary>
    public static ulong DefaultId(int index) => 0x00C0FFEE00000000UL + (ulong)index + 1;

    /// <summary>"rawData" for <see cref="StepKind.RawData"/>: the word scenario files use.</summary>
    public static string Camel(StepKind kind)
    {
        string name = kind.ToString();
        return char.ToLowerInvariant(name[0]) + name[1..];
    }

    private static bool TryCamel(string text, out StepKind kind)
    {
        foreach (StepKind candidate in Enum.GetValues<StepKind>())
        {
            if (Camel(candidate) == text)
            {
                kind = candidate;
                return true;
            }
        }
        kind = default;
        return false;
    }

    // A list that stays one readable line however many pens a scenario has.
    private static string Names(Dictionary<string, PenSpec> pens)
    {
        const int shown = 10;
        string names = pens.Count == 0 ? "none" : string.Join(", ", pens.Keys.Take(shown));
        return pens.Count <= shown ? names : $"{names} and {pens.Count - shown} more";
    }

    private static string StepNamed(StepKind kind)
    {
        string name = Camel(kind);
        return $"{("aeiou".Contains(name[0], StringComparison.Ordinal) ? "an" : "a")} '{name}' step";
    }

    // Seconds as a person writes them, also for a number far out of range (1e308).
    private static string Format(double seconds) =>
        Math.Abs(seconds) < 1e9 ? seconds.ToString("0.###", CultureInfo.InvariantCulture) : seconds.ToString("G3", CultureInfo.InvariantCulture);

    // The file as the serializer sees it: every field optional, so that the checker
    // can say which one is missing, and where.
    private sealed class FileJson
    {
        public string? Name { get; set; }
        public string? Description { get; set; }
        public double? Duration { get; set; }
        public List<PenJson?>? Pens { get; set; }
        public List<StepJson?>? Steps { get; set; }
    }

    private sealed class PenJson
    {
        public string? Name { get; set; }
        public string? Id { get; set; }
        public bool? Connected { get; set; }
        public bool? Present { get; set; }
        public JsonElement? Values { get; set; }
    }

    private sealed class StepJson
    {
        public double? At { get; set; }
        public string? Do { get; set; }
        public string? Pen { get; set; }
        public JsonElement? Values { get; set; }
        public int? Size { get; set; }
        public int? Code { get; set; }
        public JsonElement? Delay { get; set; }
        public string? Function { get; set; }
    }
}
