using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// One request (or image) of the native half, which owns the library's request handle. Released
/// exactly once, from any thread: by the <see cref="PenRequest"/> that holds it, or by the
/// finaliser when that was never disposed of.
/// </summary>
internal sealed unsafe class RequestHandle : SafeHandle
{
    /// <summary>Invalid until the native side fills it in.</summary>
    public RequestHandle()
        : base(0, ownsHandle: true)
    {
    }

    /// <inheritdoc/>
    public override bool IsInvalid => handle == 0;

    /// <summary>
    /// Releases the request; a library failure to close its handle, which nobody can act on
    /// (the native side has released what it held regardless), is reported through
    /// <see cref="MessageLoop.ContainedException"/>.
    /// </summary>
    protected override bool ReleaseHandle()
    {
        int code = 0;
        int status = NativeMethods.QelNet_ReleaseRequest(handle, &code);
        if (status != (int)NativeStatus.Ok)
        {
            MessageLoop.ReportContained(this, NativeProxy.Failure(status, code));
        }
        return true;
    }
}
