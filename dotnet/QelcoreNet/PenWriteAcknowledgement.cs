namespace Tavrex.Pen;

/// <summary>A pen's acknowledgement of a write.</summary>
/// <param name="BufferId">The id of the buffer written; <see cref="QelPen.WriteAsync"/> gives each write its own.</param>
/// <param name="Bytes">How much of the write the pen acknowledged, in bytes, which may be fewer than were written.</param>
public readonly record struct PenWriteAcknowledgement(uint BufferId, uint Bytes);
