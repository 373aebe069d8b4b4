using System.Globalization;

namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>
/// One pen as the board shows it: its identity and connection state, and, while it is
/// connected, its values as its <see cref="QelPen"/> reads them from the library.
/// </summary>
internal sealed record PenReading(string Id, string Name, bool Connected, byte? Battery = null, ushort? BatteryLevel = null,
    uint? FreeMemory = null, uint? UsedMemory = null, ushort? PowerOffDelay = null)
{
    /// <summary>Reads the pen now. A pen known to be disconnected is not asked for values: the library would refuse.</summary>
    /// <exception cref="QelException">The library failed to give a value (a pen that has just left, say).</exception>
    public static PenReading Read(QelPen pen)
    {
        string id = pen.IdText;
        return pen.IsConnected
            ? new PenReading(id, pen.Name, true, pen.BatteryRemainingCapacity, pen.BatteryLevel, pen.StrokesMemoryFree,
                pen.StrokesMemoryUsed, pen.AutoPowerOffDelay)
            : new PenReading(id, pen.Name, false);
    }

    /// <summary>The texts of the pens list's columns, in the order of <see cref="Columns"/>.</summary>
    public string[] Texts() =>
    [
        Name, Id, Connected ? "yes" : "no", Battery is byte battery ? battery.ToString(CultureInfo.CurrentCulture) + " %" : "-",
        Number(BatteryLevel), Number(FreeMemory), Number(UsedMemory), Number(PowerOffDelay),
    ];

    /// <summary>The pens list's columns with their widths.</summary>
    public static readonly (string Caption, int Width)[] Columns =
    [
        ("Name", 70), ("Identifier", 135), ("Connected", 75), ("Battery", 65), ("Battery level", 90),
        ("Free memory", 95), ("Used memory", 95), ("Power-off delay", 115),
    ];

    /// <summary>A few words for the events log.</summary>
    public string Summary() => Connected ? $"battery {Texts()[3]}, off {Number(PowerOffDelay)}" : "not connected";

    private static string Number(uint? value) => value?.ToString("N0", CultureInfo.CurrentCulture) ?? "-";
}
