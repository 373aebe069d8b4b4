using System;

namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>The pen events the board logs.</summary>
public enum PenEventKind
{
    Added,
    Disconnected,
    Reconnected,
    Removed,
    RawData,
    PenError,
    WriteAcknowledged,
}

/// <summary>One line of the board's events log.</summary>
/// <param name="Time">When the board handled it, local time.</param>
/// <param name="Kind">Which event.</param>
/// <param name="PenName">The name of the pen it named, as read then.</param>
/// <param name="PenId">That pen's identifier.</param>
/// <param name="Detail">What the event said: a size, a code, a buffer; or the pen's state after it.</param>
public sealed record PenEventEntry(DateTime Time, PenEventKind Kind, string PenName, string PenId, string Detail)
{
    /// <summary>The event's name as the log shows it.</summary>
    public string KindText => Kind switch
    {
        PenEventKind.Added => "new pen",
        PenEventKind.Disconnected => "disconnected",
        PenEventKind.Reconnected => "reconnected",
        PenEventKind.Removed => "removed",
        PenEventKind.RawData => "raw data",
        PenEventKind.PenError => "pen error",
        _ => "write acknowledged",
    };
}
