namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>The pen events of the component.</summary>
internal enum PenEventKind
{
    NewPen,
    Disconnected,
    Reconnected,
    Removed,
    RawData,
    PenError,
    WriteAcknowledged,
}

internal static class PenEventKindText
{
    public static string Text(this PenEventKind kind) => kind switch
    {
        PenEventKind.NewPen => "new pen",
        PenEventKind.Disconnected => "disconnected",
        PenEventKind.Reconnected => "reconnected",
        PenEventKind.Removed => "removed",
        PenEventKind.RawData => "raw data",
        PenEventKind.PenError => "pen error",
        _ => "write acknowledged",
    };
}

/// <summary>One pen event as the board handled it.</summary>
/// <param name="Kind">Which event was raised.</param>
/// <param name="OnUiThread">Whether the handler ran on the form's thread, inside its message loop.</param>
/// <param name="Pen">The pen the event named, as the board read it afterwards (a pen that has left, as it
/// last was); null when it could not be read.</param>
/// <param name="Detail">What a raw data, error or acknowledgement event said: the size, the code, the buffer.</param>
internal sealed record BoardEvent(PenEventKind Kind, bool OnUiThread, PenReading? Pen, string? Detail = null);
