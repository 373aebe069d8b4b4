using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// An image that a pen gave for <see cref="QelPen.GetImage"/>: the library's request of the
/// image kind, owned like any <see cref="PenRequest"/> and sendable as one.
/// </summary>
public sealed class PenImage : PenRequest
{
    internal PenImage(RequestHandle handle, ushort offset, ushort size)
        : base(handle, size)
    {
        Offset = offset;
    }

    /// <summary>The offset the image was asked for at, in bytes.</summary>
    public ushort Offset { get; }
}
