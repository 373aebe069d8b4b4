using System;

namespace Tavrex.Pen;

/// <summary>An error that the library reported for a pen, as <see cref="PenManager.PenError"/> reports it.</summary>
public sealed class PenErrorEventArgs : EventArgs
{
    /// <summary>Creates the arguments for an error of <paramref name="pen"/>.</summary>
    /// <param name="pen">The pen the error concerns.</param>
    /// <param name="code">The library's code, as it reported it.</param>
    /// <exception cref="ArgumentNullException"><paramref name="pen"/> is null.</exception>
    public PenErrorEventArgs(QelPen pen, int code)
    {
        ArgumentNullException.ThrowIfNull(pen);
        Pen = pen;
        Code = code;
    }

    /// <summary>The pen the error concerns, the same object that <see cref="PenManager.Pens"/> lists for it.</summary>
    public QelPen Pen { get; }

    /// <summary>The library's code, as it reported it.</summary>
    public int Code { get; }

    /// <summary><see cref="Code"/> by name; a code that the library added later has none.</summary>
    public QelError Error => (QelError)Code;
}
