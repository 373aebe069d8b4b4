using System;

namespace Tavrex.Pen;

/// <summary>The pen that an event of <see cref="PenManager"/> concerns.</summary>
public sealed class PenEventArgs : EventArgs
{
    /// <summary>Creates the arguments for an event of <paramref name="pen"/>.</summary>
    /// <param name="pen">The pen the event concerns.</param>
    /// <exception cref="ArgumentNullException"><paramref name="pen"/> is null.</exception>
    public PenEventArgs(QelPen pen)
    {
        ArgumentNullException.ThrowIfNull(pen);
        Pen = pen;
    }

    /// <summary>The pen the event concerns, the same object that <see cref="PenManager.Pens"/> lists for it.</summary>
    public QelPen Pen { get; }
}
