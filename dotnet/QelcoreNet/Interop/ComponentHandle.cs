using System;
using System.Threading;

namespace Tavrex.Pen.Interop;

/// <summary>
/// One component of the native half, the native side of one <see cref="QelNet"/>. Releasing it
/// hands it to the native side, which alone decides whether the release happens at once, on the
/// creating thread when it next dispatches, or on the calling thread because the creating thread
/// has ended; the component is released exactly once, whatever that reports.
/// </summary>
internal sealed unsafe class ComponentHandle : System.Runtime.InteropServices.SafeHandle
{
    private Exception? m_releaseFailure;
    private bool m_finalising;
    private Action? m_whenReleased;

    /// <summary>Invalid until the native side fills it in.</summary>
    public ComponentHandle()
        : base(0, ownsHandle: true)
    {
    }

    /// <inheritdoc/>
    public override bool IsInvalid => handle == 0;

    /// <summary>
    /// Adds work that ends what waits on the component, run once right after its release by
    /// either path (<see cref="Release"/> or the finaliser), whatever the release reported. Set
    /// on the creating thread before the handle is shared; it must not throw, and must not hold
    /// the handle's owner, or the finaliser could never run.
    /// </summary>
    internal void WhenReleased(Action end) => m_whenReleased += end;

    /// <summary>
    /// Releases the component, and throws the failure of a release performed in this call.
    /// A release that another thread's call in progress defers until it returns, like one
    /// handed to the creating thread, has nobody to hear of its failure.
    /// </summary>
    internal void Release()
    {
        Dispose();
        Exception? failure = Interlocked.Exchange(ref m_releaseFailure, null);
        if (failure is not null)
        {
            throw failure;
        }
    }

    /// <inheritdoc/>
    protected override void Dispose(bool disposing)
    {
        m_finalising = !disposing;
        base.Dispose(disposing);
    }

    /// <summary>
    /// The one release of the component: from <see cref="Release"/>, or from the finaliser
    /// when the instance that held it was never disposed of. A failure in the finaliser is
    /// reported through <see cref="MessageLoop.ContainedException"/>, as nothing may leave it.
    /// </summary>
    protected override bool ReleaseHandle()
    {
        int code = 0;
        int status = NativeMethods.QelNet_Release(handle, &code);
        m_whenReleased?.Invoke();
        if (status != (int)NativeStatus.Ok)
        {
            Exception failure = NativeProxy.Failure(status, code);
            if (m_finalising)
            {
                MessageLoop.ReportContained(this, failure);
            }
            else
            {
                Volatile.Write(ref m_releaseFailure, failure);
            }
        }
        // The native side owns the component now, whatever it reported.
        return true;
    }
}
