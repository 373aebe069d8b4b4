using System;
using System.Globalization;

namespace Tavrex.Pen.Samples;

/// <summary>What the pen boards show of a pen event beside its kind and its pen.</summary>
internal static class PenEventDetails
{
    public static string Of(PenRawDataEventArgs e) =>
        $"{e.Data.Length.ToString("N0", CultureInfo.CurrentCulture)} bytes{(e.IsEndOfData ? ", end of data" : "")}";

    public static string Of(PenErrorEventArgs e) => $"code {e.Code}{(Enum.IsDefined(e.Error) ? $" ({e.Error})" : "")}";

    public static string Of(PenWriteAcknowledgedEventArgs e) =>
        $"buffer {e.BufferId}, {e.Bytes.ToString("N0", CultureInfo.CurrentCulture)} bytes";
}
