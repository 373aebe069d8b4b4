using System;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

// The transfer and maintenance commands: each one synchronous library call, but the firmware
// download, which goes in chunks and comes back to the manager's thread between them.
public sealed partial class QelPen
{
    /// <summary>
    /// The bytes of firmware downloaded by one library call of
    /// <see cref="DownloadFirmwareAsync"/>: each chunk but the last has this size.
    /// </summary>
    public const int FirmwareChunkSize = 4096;

    // From the start of a download until it has ended, on the manager's thread. A download that
    // the manager's release ends clears it elsewhere, when the pen can no longer be used.
    private bool m_downloading;

    /// <summary>Resets the pen; the library's call waits for the pen.</summary>
    /// <exception cref="QelException">The library refused.</exception>
    public void Reset() => Run(static pen => NativeProxy.PenReset(pen));

    /// <summary>Resets the pen as <see cref="Reset"/> does, without holding the calling thread for the pen.</summary>
    /// <returns>A task that ends when the library's call has; its <see cref="QelException"/> when the library refused.</returns>
    /// <remarks>On a manager of <see cref="PenManager.StartAsync"/> the call is made on its pen thread and the
    /// calling thread (a UI thread, say) goes on. A manager of its creating thread makes the call there, within
    /// this method, and returns a task that has ended: that thread is the one the library's call holds.</remarks>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than that of a manager of its creating thread.</exception>
    public Task ResetAsync() => CommandAsync(static pen => NativeProxy.PenReset(pen));

    /// <summary>Synchronises the pen; the library's call waits for the pen.</summary>
    /// <exception cref="QelException">The library refused.</exception>
    public void Synchronize() => Run(static pen => NativeProxy.PenSynchronize(pen));

    /// <summary>Synchronises the pen as <see cref="Synchronize"/> does, without holding the calling thread for the pen.</summary>
    /// <inheritdoc cref="ResetAsync" path="/returns|/remarks|/exception"/>
    public Task SynchronizeAsync() => CommandAsync(static pen => NativeProxy.PenSynchronize(pen));

    /// <summary>Clears the pen's stroke memory; the library's call waits for the pen.</summary>
    /// <exception cref="QelException">The library refused.</exception>
    public void ClearMemory() => Run(static pen => NativeProxy.PenClearMemory(pen));

    /// <summary>Clears the pen's stroke memory as <see cref="ClearMemory"/> does, without holding the calling thread for the pen.</summary>
    /// <inheritdoc cref="ResetAsync" path="/returns|/remarks|/exception"/>
    public Task ClearMemoryAsync() => CommandAsync(static pen => NativeProxy.PenClearMemory(pen));

    /// <summary>Installs the pen's production-test firmware.</summary>
    /// <param name="key">The key, passed on unchanged: which keys a pen takes is its own business.</param>
    /// <exception cref="QelException">The library refused, e.g. with <see cref="QelError.BadKey"/> for a key the pen does not take.</exception>
    public void SetProductionTestFirmware(ushort key) =>
        Call(key, static (pen, key) => NativeProxy.PenSetProductionTestFirmware(pen, key));

    /// <summary>Erases the pen's production-test firmware.</summary>
    /// <param name="key">The key, passed on unchanged.</param>
    /// <exception cref="QelException">The library refused, e.g. with <see cref="QelError.BadKey"/>.</exception>
    public void EraseProductionTestFirmware(ushort key) =>
        Call(key, static (pen, key) => NativeProxy.PenEraseProductionTestFirmware(pen, key));

    /// <summary>Sends a request to the pen; the request stays the caller's, to send again or dispose of.</summary>
    /// <param name="request">The request.</param>
    /// <exception cref="ArgumentNullException"><paramref name="request"/> is null.</exception>
    /// <exception cref="ObjectDisposedException">The request or the manager has been disposed of.</exception>
    /// <exception cref="QelException">The library refused.</exception>
    public void SendRequest(PenRequest request)
    {
        ArgumentNullException.ThrowIfNull(request);
        Call(request, static (pen, request) => NativeProxy.PenRequest(pen, request.Handle));
    }

    /// <summary>Asks the pen for an image; the caller owns it and disposes of it.</summary>
    /// <param name="offset">Where the image starts, in bytes, as the library counts the pen's image.</param>
    /// <param name="size">Its size in bytes: the image's <see cref="PenRequest.DataSize"/>.</param>
    /// <returns>The image, which can be sent as a request too.</returns>
    /// <exception cref="QelException">The library refused; no image is left open.</exception>
    public PenImage GetImage(ushort offset, ushort size) =>
        Call((offset, size), static (pen, place) => ImageOf(pen, place.offset, place.size));

    /// <summary>Asks the pen for an image as <see cref="GetImage"/> does, without holding the calling thread for the pen.</summary>
    /// <param name="offset">Where the image starts, in bytes, as the library counts the pen's image.</param>
    /// <param name="size">Its size in bytes: the image's <see cref="PenRequest.DataSize"/>.</param>
    /// <returns>A task that gives the image, which the caller owns and disposes of; its
    /// <see cref="QelException"/> when the library refused, with no image left open.</returns>
    /// <inheritdoc cref="ResetAsync" path="/remarks|/exception"/>
    public Task<PenImage> GetImageAsync(ushort offset, ushort size) =>
        CommandAsync((offset, size), static (pen, place) => ImageOf(pen, place.offset, place.size));

    private static PenImage ImageOf(nint pen, ushort offset, ushort size) =>
        new(NativeProxy.PenGetImage(pen, offset, size), offset, size);

    private void Run(Action<nint> command) => Call(command, static (pen, command) => command(pen));

    private Task<bool> CommandAsync(Action<nint> command) =>
        CommandAsync(command, static (pen, command) =>
        {
            command(pen);
            return true;
        });

    // The library's failure goes in the task; a call that may not be made here is refused at once.
    private Task<TResult> CommandAsync<TState, TResult>(TState state, Func<nint, TState, TResult> command)
    {
        if (m_manager.IsMarshalled)
        {
            return m_manager.OnPenThreadAsync(() => CommandAsync(state, command));
        }
        nint pen = Native();
        try
        {
            return Task.FromResult(command(pen, state));
        }
        catch (QelException failure)
        {
            Refused(pen, failure);
            return Task.FromException<TResult>(failure);
        }
    }

    /// <summary>
    /// Downloads firmware to the pen: detaches it for the upgrade, then downloads the firmware in
    /// chunks of <see cref="FirmwareChunkSize"/> bytes at consecutive addresses from
    /// <paramref name="address"/>, reporting the progress after each one. Between two chunks the
    /// method returns to the manager's thread, which goes on dispatching its messages (pen events
    /// arrive meanwhile), and continues when that thread next dispatches; so the thread must
    /// dispatch for the download to go on.
    /// </summary>
    /// <param name="firmware">The firmware; it must not change until the task has ended.</param>
    /// <param name="address">The pen's address for the first byte; each following byte has the next address.</param>
    /// <param name="progress">Told, on the manager's thread after each chunk, the bytes sent so
    /// far and the total, in bytes; an exception it throws ends the download as a failure does. A
    /// <see cref="Progress{T}"/> made on the manager's thread (inside
    /// <see cref="MessageLoop.Run(Func{Task})"/>, or on a UI thread) reports there, in order, and
    /// every report has reached its handler before the task completes: the task waits for one
    /// more dispatch after the last chunk. (One made where no context brings the reports back, on
    /// a thread-pool thread, reports on the thread pool.)</param>
    /// <param name="cancellationToken">Seen before each chunk after the first: cancelled, the
    /// download is aborted and the task is cancelled. Already cancelled, nothing is sent.</param>
    /// <returns>
    /// A task that completes once the pen has taken the last chunk (the library has no call that
    /// ends a download; what the pen does then is its own). A library failure (the pen's
    /// disconnection among them) aborts the download and ends the task with its
    /// <see cref="QelException"/>; an abort the pen refuses too is not reported over it. The
    /// manager's release (its <c>Dispose</c>, or its finaliser for a manager dropped undisposed) ends
    /// it with <see cref="ObjectDisposedException"/>, with no abort, as the pen is released; any
    /// other failure aborts, an <see cref="ObjectDisposedException"/> of the progress handler's own
    /// too. A pen takes one download at a time.
    /// </returns>
    /// <exception cref="ArgumentException"><paramref name="firmware"/> is empty.</exception>
    /// <exception cref="ArgumentOutOfRangeException">The firmware would run past the last 32-bit address.</exception>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the manager's, or while
    /// an earlier download to this pen has not ended (its detach would wipe what that one sent).</exception>
    public Task DownloadFirmwareAsync(ReadOnlyMemory<byte> firmware, uint address,
        IProgress<FirmwareDownloadProgress>? progress = null, CancellationToken cancellationToken = default)
    {
        if (firmware.IsEmpty)
        {
            throw new ArgumentException("There is no firmware to download.", nameof(firmware));
        }
        ArgumentOutOfRangeException.ThrowIfGreaterThan((ulong)address + (ulong)firmware.Length - 1, uint.MaxValue,
            nameof(address));
        if (m_manager.IsMarshalled)
        {
            return m_manager.OnPenThreadAsync(() => DownloadFirmwareAsync(firmware, address, progress, cancellationToken));
        }
        nint pen = Native();
        if (m_downloading)
        {
            throw new InvalidOperationException(
                "The pen is downloading firmware already; a second download would wipe what the first has sent.");
        }
        return cancellationToken.IsCancellationRequested
            ? Task.FromCanceled(cancellationToken)
            : DownloadAsync(pen, firmware, address, progress, cancellationToken);
    }

    // Runs on the manager's thread up to its first wait, so the pen counts as downloading before
    // DownloadFirmwareAsync returns.
    private async Task DownloadAsync(nint pen, ReadOnlyMemory<byte> firmware, uint address,
        IProgress<FirmwareDownloadProgress>? progress, CancellationToken cancellationToken)
    {
        m_downloading = true;
        try
        {
            NativeProxy.PenDfuDetach(pen);
            try
            {
                for (int sent = 0; sent < firmware.Length;)
                {
                    int size = Math.Min(FirmwareChunkSize, firmware.Length - sent);
                    NativeProxy.PenDfuDownload(Native(), firmware.Span.Slice(sent, size), address + (uint)sent);
                    sent += size;
                    progress?.Report(new FirmwareDownloadProgress(sent, firmware.Length));
                    if (sent < firmware.Length)
                    {
                        await m_manager.NextDispatch(pen);
                        cancellationToken.ThrowIfCancellationRequested();
                    }
                }
            }
            catch (Exception failure) when (!m_manager.IsReleased)
            {
                if (failure is QelException library)
                {
                    Refused(pen, library);
                }
                // Not the manager's release, which released the pen with it: whatever else failed,
                // a handler's own ObjectDisposedException included, leaves a pen to bring back.
                AbortDownload();
                throw;
            }
            if (progress is not null)
            {
                // A Progress<T> posts each report to its context; on this thread (the context of
                // MessageLoop.Run, or a UI thread's) the last one is queued ahead of this dispatch,
                // so that every report has been delivered when the task completes. The earlier ones
                // each had a dispatch before the next chunk.
                await m_manager.NextDispatch(pen);
            }
        }
        finally
        {
            m_downloading = false;
        }
    }

    private void AbortDownload()
    {
        try
        {
            NativeProxy.PenDfuAbort(Native());
        }
        catch (QelException)
        {
            // A pen that has left refuses the abort as it refused the download: the download's
            // own failure is the one to report.
        }
        catch (ObjectDisposedException)
        {
            // Disposed of from another thread since the failure: the pen's release is on its way
            // to this thread, nothing to abort.
        }
    }
}
