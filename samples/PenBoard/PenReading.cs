using System.Globalization;

namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>The first connected pen's five values, as <see cref="QelNet.GetFirstConnectedPenParams"/> gives them.</summary>
internal sealed record PenReading(string Id, long Battery, long FreeMemory, long UsedMemory, long PowerOffDelay)
{
    /// <summary>Reads the first connected pen now; null when no pen is connected.</summary>
    /// <exception cref="QelException">The library failed to give a value (a pen that has just left, say).</exception>
    public static PenReading? ReadFirst(QelNet pens)
    {
        string id = "";
        long battery = 0, free = 0, used = 0, powerOff = 0;
        return pens.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref powerOff)
            ? new PenReading(id, battery, free, used, powerOff)
            : null;
    }

    public string BatteryText => Battery.ToString(CultureInfo.CurrentCulture) + " %";

    public string FreeMemoryText => Number(FreeMemory);

    public string UsedMemoryText => Number(UsedMemory);

    public string PowerOffDelayText => Number(PowerOffDelay);

    private static string Number(long value) => value.ToString("N0", CultureInfo.CurrentCulture);
}
