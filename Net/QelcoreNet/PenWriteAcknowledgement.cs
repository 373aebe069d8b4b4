namespace Tavrex.Pen;

/// <summary>A pen's acknowledgement of a write.</summary>
/// <param name="BufferId">The id of the buffer written; <see cref="Pen.WriteAsync"/> gives each write its own.</param>
/// <param name="Bytes">The number of bytes that the pen acknowledged, which may be fewer than were written.</param>
public readonly record struct PenWriteAcknowledgement(uint BufferId, uint Bytes);
