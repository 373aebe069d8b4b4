using System;

namespace Tavrex.Pen;

/// <summary>A write that a pen acknowledged, as <see cref="PenManager.WriteAcknowledged"/> reports it.</summary>
public sealed class PenWriteAcknowledgedEventArgs : EventArgs
{
    /// <summary>Creates the arguments for an acknowledgement by <paramref name="pen"/>.</summary>
    /// <param name="pen">The pen that acknowledged the write.</param>
    /// <param name="acknowledgement">The buffer id and the bytes acknowledged.</param>
    /// <exception cref="ArgumentNullException"><paramref name="pen"/> is null.</exception>
    public PenWriteAcknowledgedEventArgs(QelPen pen, PenWriteAcknowledgement acknowledgement)
    {
        ArgumentNullException.ThrowIfNull(pen);
        Pen = pen;
        Acknowledgement = acknowledgement;
    }

    /// <summary>The pen that acknowledged the write, the same object that <see cref="PenManager.Pens"/> lists for it.</summary>
    public QelPen Pen { get; }

    /// <summary>The buffer id and the bytes acknowledged.</summary>
    public PenWriteAcknowledgement Acknowledgement { get; }

    /// <summary>The id of the buffer written.</summary>
    public uint BufferId => Acknowledgement.BufferId;

    /// <summary>The number of bytes acknowledged.</summary>
    public uint Bytes => Acknowledgement.Bytes;
}
