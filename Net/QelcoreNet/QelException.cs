using System;
using System.Globalization;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// A failure reported by the Qelcore pen-access library. <see cref="Exception.Message"/>
/// is the library's own description of <see cref="Code"/>, except for the component's
/// own code 0x80070006 (E_HANDLE: the library gave no handle, or the object no longer
/// holds one), which is described as an invalid handle.
/// </summary>
public class QelException : Exception
{
    /// <summary>Creates the exception for a library result code, described by the library.</summary>
    /// <param name="code">The library's (negative) result code.</param>
    public QelException(int code)
        : base(Describe(code))
    {
        Code = code;
        HResult = code;
    }

    /// <summary>The library's result code; negative.</summary>
    public int Code { get; }

    /// <summary><see cref="Code"/> by name; a code that the library added later has none.</summary>
    public QelError Error => (QelError)Code;

    private static string Describe(int code) =>
        NativeProxy.TryErrorDescription(code)
        ?? string.Format(CultureInfo.InvariantCulture, "Qelcore error {0}", code);
}
