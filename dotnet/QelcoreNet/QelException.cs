using System;
using System.Globalization;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// A failure reported by the Qelcore pen-access library, or the component's own code for a
/// missing handle. <see cref="Exception.Message"/> says what failed, where it is known: the
/// operation (the library function that the call stands for, such as
/// <c>QEL_PenGetBatteryLevel</c>), the pen by its identifier, the library's own description of
/// <see cref="Code"/> (the component's code 0x80070006 is described as an invalid handle), the
/// code's name in <see cref="QelError"/> and the code itself; for example
/// <c>QEL_PenGetBatteryLevel failed for pen 00a1b2c3d4e5f601: The pen is not connected
/// (QelError.NotConnected, code -4).</c>
/// </summary>
/// <remarks>
/// <para><see cref="Exception.HResult"/> is an HRESULT, never the library's bare code: a library
/// code from -1 to -65535 becomes the customer-defined failure 0xA0510000 plus its magnitude
/// (severity and customer bits set, facility 0x051), so <see cref="QelError.NotConnected"/> (-4)
/// is 0xA0510004. A code that is already shaped as a failing HRESULT, as 0x80070006
/// (E_HANDLE) is, stays as it is; any other code, 0 and positive ones included, gives
/// 0xA0510000. The library's code itself is <see cref="Code"/>.</para>
/// <para>The constructors without a code, which .NET asks of every exception, carry
/// <see cref="QelError.Other"/>.</para>
/// </remarks>
public class QelException : Exception
{
    // Severity (failure) and customer bits, and the facility of this library's codes.
    private const uint CustomerFailure = 0xA0510000;
    private const int LargestMagnitude = 0xFFFF;

    /// <summary>Creates the exception for a library result code, described by the library.</summary>
    /// <param name="code">The library's (negative) result code.</param>
    public QelException(int code)
        : this(code, null, false, null)
    {
    }

    /// <summary>Creates the exception for <see cref="QelError.Other"/>, described by the library.</summary>
    public QelException()
        : this((int)QelError.Other)
    {
    }

    /// <summary>Creates the exception for <see cref="QelError.Other"/> with a message of the caller's.</summary>
    /// <param name="message">The message.</param>
    public QelException(string message)
        : this(message, null)
    {
    }

    /// <summary>Creates the exception for <see cref="QelError.Other"/> with a message and the failure that caused it.</summary>
    /// <param name="message">The message.</param>
    /// <param name="innerException">The failure that caused this one, or null.</param>
    public QelException(string message, Exception? innerException)
        : base(message, innerException)
    {
        Code = (int)QelError.Other;
        HResult = HResultOf(Code);
    }

    /// <summary>
    /// The failure of an operation, made for a pen when <paramref name="ofPen"/> is true, whose
    /// identifier is <paramref name="penId"/> (null when it could not be read).
    /// </summary>
    internal QelException(int code, string? operation, bool ofPen, ulong? penId)
        : base(Describe(code, operation, ofPen, penId))
    {
        Code = code;
        Operation = operation;
        PenId = penId;
        HResult = HResultOf(code);
    }

    /// <summary>The library's result code; negative. The component's own code is 0x80070006.</summary>
    public int Code { get; }

    /// <summary><see cref="Code"/> by name; a code that the library added later has none.</summary>
    public QelError Error => (QelError)Code;

    /// <summary>
    /// The library function that the failed call stands for (<c>QEL_PenGetBatteryLevel</c>, say;
    /// for a write, a request, an image or a firmware chunk, the library function that sends
    /// it, though the buffer made for it may be what failed); null when not known.
    /// </summary>
    public string? Operation { get; }

    /// <summary>
    /// The identifier of the pen that the failed call was made for, as <see cref="QelPen.Id"/>
    /// gives it; null for a call without a pen, or when the pen's identifier could not be read.
    /// </summary>
    public ulong? PenId { get; }

    /// <summary>The HRESULT that <see cref="Exception.HResult"/> holds for a library code (see the remarks).</summary>
    internal static int HResultOf(int code) => code switch
    {
        >= -LargestMagnitude and <= -1 => unchecked((int)(CustomerFailure | (uint)-code)),
        < -LargestMagnitude => code,
        _ => unchecked((int)CustomerFailure),
    };

    private static string Describe(int code, string? operation, bool ofPen, ulong? penId)
    {
        string description = (NativeProxy.TryErrorDescription(code)
            ?? string.Format(CultureInfo.InvariantCulture, "Qelcore error {0}", code)).TrimEnd('.');
        string named = Enum.IsDefined((QelError)code) ? "QelError." + (QelError)code + ", code " : "code ";
        string number = code < -LargestMagnitude
            ? "0x" + code.ToString("X8", CultureInfo.InvariantCulture)
            : code.ToString(CultureInfo.InvariantCulture);
        string what = string.Create(CultureInfo.InvariantCulture, $"{description} ({named}{number}).");
        string pen = (ofPen, penId) switch
        {
            (false, _) => "",
            (true, null) => " for a pen whose identifier could not be read",
            (true, ulong id) => string.Create(CultureInfo.InvariantCulture, $" for pen {id:x16}"),
        };
        return operation is null ? what : $"{operation} failed{pen}: {what}";
    }
}
