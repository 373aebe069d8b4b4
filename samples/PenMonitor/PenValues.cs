using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Text.RegularExpressions;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// What scenarios and the prompt may give a pen: the simulated library's value
/// names with the width each has there (the tests hold the table against the
/// library), the pen names the table can show, and the power-off delays the
/// component takes. Both readers of input check against these, so they accept
/// the same things and say the same when they refuse.
/// </summary>
internal static partial class PenValues
{
    /// <summary>The longest pen name, the width of the table's pen column.</summary>
    public const int MaxNameLength = 12;

    /// <summary>The delays the component's 16-bit setter takes: either reading of the 16 bits.</summary>
    public const int MinDelay = short.MinValue;

    public const int MaxDelay = ushort.MaxValue;

    public const string Battery = "BatteryRemainingCapacity";
    public const string BatteryLevel = "BatteryLevel";
    public const string FreeStrokes = "FreeStrokesMemory";
    public const string UsedStrokes = "UsedStrokesMemory";
    public const string AutoPowerOff = "AutoPowerOffDelay";

    private const int LedCount = 256;

    private static readonly (string Name, int Bits)[] s_listed =
    [
        ("Connection", 32), ("TotalMemory", 32), ("TotalDataMemory", 32), ("FWVersion", 16), ("PWAVersion", 16),
        ("BatteryRangeMin", 16), ("BatteryRangeMax", 16), ("PressureRangeMin", 16), ("PressureRangeMax", 16),
        (UsedStrokes, 32), (FreeStrokes, 32), (BatteryLevel, 16), (Battery, 8),
        ("BatteryChargerDetected", 32), ("BatteryChargerType", 8), ("BatteryRecharging", 32),
        ("PropertiesMemoryUsed", 32), ("VibratingSystem", 32), (AutoPowerOff, 16), ("DateTime", 64),
        ("TestMode", 32), ("VibratorState", 32), ("PressureThreshold", 8), ("Temperature", 8), ("TipState", 32),
        ("PositioningStatistics1", 32), ("PositioningStatistics2", 32), ("PositioningStatistics3", 32),
        ("PositioningStatistics4", 32), ("ManufTestStatus", 8), ("ManufTestFlag", 32),
    ];

    private static readonly Dictionary<string, int> s_bits = s_listed
        .Concat(Enumerable.Range(0, LedCount).Select(i => (Name: $"LedColor{i}", Bits: 8)))
        .ToDictionary(v => v.Name, v => v.Bits, StringComparer.Ordinal);

    /// <summary>Every value name with its width in bits.</summary>
    public static IReadOnlyDictionary<string, int> Bits => s_bits;

    /// <summary>The valid names, for a message: the LED colours as one range.</summary>
    public static string NameList { get; } =
        string.Join(", ", s_listed.Select(v => v.Name)) + $", LedColor0 to LedColor{LedCount - 1}";

    /// <summary>The largest value a name holds.</summary>
    public static ulong Max(string name) => s_bits[name] == 64 ? ulong.MaxValue : (1UL << s_bits[name]) - 1;

    /// <summary>Why <paramref name="name"/> is no value name; null when it is one.</summary>
    public static string? NameProblem(string name) =>
        s_bits.ContainsKey(name) ? null : $"a simulated pen has no value '{Printable.Shorten(name, 40)}' (values: {NameList})";

    /// <summary>Why <paramref name="value"/> (as written) does not fit <paramref name="name"/>; null when it does.</summary>
    public static string? ValueProblem(string name, string text, out ulong value) =>
        ulong.TryParse(text, NumberStyles.None, CultureInfo.InvariantCulture, out value)
        && value <= Max(name)
            ? null
            : $"{Printable.Shorten(text, 24)} is not a value of {name} (0 to {Max(name)}, {s_bits[name]} bits)";

    /// <summary>Why <paramref name="text"/> is no power-off delay; null when it is one.</summary>
    public static string? DelayProblem(string text, out ushort delay)
    {
        bool number = int.TryParse(text, NumberStyles.AllowLeadingSign,
            CultureInfo.InvariantCulture, out int given);
        delay = unchecked((ushort)given);
        return number && given >= MinDelay && given <= MaxDelay
            ? null
            : $"{Printable.Shorten(text, 24)} is not a power-off delay ({MinDelay} to {MaxDelay}; the 16 bits of -1 are 65535)";
    }

    /// <summary>Why <paramref name="name"/> cannot name a pen; null when it can.</summary>
    public static string? PenNameProblem(string name) =>
        name.Length <= MaxNameLength && PenName().IsMatch(name)
            ? null
            : $"'{Printable.Shorten(name, 40)}' is not a pen name (1 to {MaxNameLength} letters, digits, '-' and '_')";

    [GeneratedRegex("^[A-Za-z0-9_-]+$")]
    private static partial Regex PenName();
}
