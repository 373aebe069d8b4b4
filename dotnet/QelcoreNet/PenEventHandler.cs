namespace Tavrex.Pen;

/// <summary>
/// An application handler for a pen event of <see cref="QelNet"/>: a new pen,
/// a disconnection or a reconnection. Combined handlers are called in the
/// order in which they were combined.
/// </summary>
public delegate void PenEventHandler();
