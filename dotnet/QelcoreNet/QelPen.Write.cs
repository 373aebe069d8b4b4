using System;
using System.Threading;
using System.Threading.Tasks;

namespace Tavrex.Pen;

public sealed partial class QelPen
{
    /// <summary>
    /// Writes the bytes to the pen, and waits, without blocking, for the pen's acknowledgement:
    /// the calling thread goes on dispatching messages, and pen events arrive meanwhile.
    /// </summary>
    /// <param name="data">The bytes; copied before the call returns, so the caller may reuse them at once.</param>
    /// <param name="cancellationToken">Stops the wait: the task is cancelled, and an acknowledgement
    /// that still comes is dropped (<see cref="PenManager.WriteAcknowledged"/> still reports it). The
    /// write itself, once made, cannot be taken back.</param>
    /// <returns>
    /// A task that completes with the acknowledgement, whose <see cref="PenWriteAcknowledgement.BufferId"/>
    /// the manager chose for this write (never 0, and not shared with another write that waits) and whose
    /// <see cref="PenWriteAcknowledgement.Bytes"/> may be fewer than were written. It fails with
    /// <see cref="QelException"/> of <see cref="QelError.NotConnected"/> when the pen disconnects or leaves
    /// first, and with <see cref="ObjectDisposedException"/> when the manager is disposed first. Its
    /// continuations never run inside the dispatch of a pen event.
    /// </returns>
    /// <exception cref="QelException">The library refused the write (a pen that is not connected or has
    /// gone, say); thrown at once, with nothing left waiting.</exception>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the manager's.</exception>
    public Task<PenWriteAcknowledgement> WriteAsync(ReadOnlyMemory<byte> data,
        CancellationToken cancellationToken = default)
    {
        if (m_manager.IsMarshalled)
        {
            // Copied here, as the caller may reuse its bytes once this returns.
            ReadOnlyMemory<byte> copy = data.ToArray();
            return m_manager.OnPenThreadAsync(() => WriteAsync(copy, cancellationToken));
        }
        nint native = Native();
        if (cancellationToken.IsCancellationRequested)
        {
            return Task.FromCanceled<PenWriteAcknowledgement>(cancellationToken);
        }
        try
        {
            return m_manager.Writes.Start(this, native, data.Span, cancellationToken);
        }
        catch (QelException failure) when (Refused(native, failure))
        {
            throw; // never taken: see Refused
        }
    }
}
