using System;

namespace Tavrex.Pen;

/// <summary>A block of raw data that a pen sent, as <see cref="PenManager.RawDataReceived"/> reports it.</summary>
public sealed class PenRawDataEventArgs : EventArgs
{
    /// <summary>Creates the arguments for raw data of <paramref name="pen"/>.</summary>
    /// <param name="pen">The pen that sent the data.</param>
    /// <param name="data">The bytes.</param>
    /// <param name="isEndOfData">Whether the pen marked this block as the last.</param>
    /// <exception cref="ArgumentNullException"><paramref name="pen"/> is null.</exception>
    public PenRawDataEventArgs(QelPen pen, ReadOnlyMemory<byte> data, bool isEndOfData)
    {
        ArgumentNullException.ThrowIfNull(pen);
        Pen = pen;
        Data = data;
        IsEndOfData = isEndOfData;
    }

    /// <summary>The pen that sent the data, the same object that <see cref="PenManager.Pens"/> lists for it.</summary>
    public QelPen Pen { get; }

    /// <summary>
    /// The bytes, copied from the library's buffer, which is released once the handlers have run:
    /// the copy is the handlers' to keep.
    /// </summary>
    public ReadOnlyMemory<byte> Data { get; }

    /// <summary>Whether the pen marked this block as the last of its data.</summary>
    public bool IsEndOfData { get; }
}
