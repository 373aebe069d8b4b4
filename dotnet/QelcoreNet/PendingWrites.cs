using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// The writes of one manager's pens that wait for their acknowledgement, by buffer id. Writes
/// start and are acknowledged on the manager's thread, but a cancellation arrives on the
/// token's thread and the component's release (<see cref="PenManager.Dispose"/>, or the
/// finaliser of a manager dropped undisposed) on any: the map is locked, and every
/// task is ended outside the lock, its continuations run elsewhere, never inside a dispatch.
/// </summary>
internal sealed class PendingWrites
{
    // One counter for the process, so that a pen tracked by two managers, which hears of both
    // managers' writes, does not take one manager's acknowledgement for the other's write.
    private static int s_lastBufferId;

    private readonly object m_lock = new();
    private readonly Dictionary<uint, PendingWrite> m_pending = new();
    private bool m_closed;

    /// <summary>How many writes wait for their acknowledgement now.</summary>
    internal int Count
    {
        get
        {
            lock (m_lock)
            {
                return m_pending.Count;
            }
        }
    }

    /// <summary>
    /// Writes the bytes to the pen under a buffer id that no pending write has, never 0 (the id
    /// of raw data); a refusal is thrown at once and leaves nothing pending.
    /// </summary>
    internal Task<PenWriteAcknowledgement> Start(QelPen pen, nint native, ReadOnlySpan<byte> data,
        CancellationToken cancellationToken)
    {
        PendingWrite write = Add(pen);
        try
        {
            NativeProxy.PenWrite(native, data, write.BufferId);
        }
        catch
        {
            Take(write.BufferId, write);
            throw;
        }
        Watch(write, cancellationToken);
        return write.Completion.Task;
    }

    /// <summary>Completes the pen's write of that buffer id; an acknowledgement that none waits for is dropped.</summary>
    internal void Acknowledge(QelPen pen, PenWriteAcknowledgement acknowledgement)
    {
        PendingWrite? write;
        lock (m_lock)
        {
            if (!m_pending.TryGetValue(acknowledgement.BufferId, out write) || write.Pen != pen)
            {
                return;
            }
            m_pending.Remove(acknowledgement.BufferId);
        }
        write.End();
        write.Completion.TrySetResult(acknowledgement);
    }

    /// <summary>
    /// Faults every write of the pen, whose acknowledgements will not come now, with
    /// <see cref="QelError.NotConnected"/>, naming the write and the pen as a refused write would.
    /// </summary>
    internal void FailWritesOf(QelPen pen, nint native) => Fail(pen, () => NativeProxy.PenFailure((int)NativeStatus.Library,
        (int)QelError.NotConnected, NativeProxy.PenWriteFunction, native));

    /// <summary>Faults every write with <see cref="ObjectDisposedException"/>, and refuses new ones from now on.</summary>
    internal void Close() => Fail(null, () => new ObjectDisposedException(nameof(PenManager),
        "The PenManager was disposed before the pen acknowledged the write."));

    // Ends the pending writes of the pen (of every pen for null, which closes the map too).
    private void Fail(QelPen? pen, Func<Exception> failure)
    {
        foreach (PendingWrite write in TakeAll(pen))
        {
            write.End();
            write.Completion.TrySetException(failure());
        }
    }

    private PendingWrite Add(QelPen pen)
    {
        lock (m_lock)
        {
            ObjectDisposedException.ThrowIf(m_closed, typeof(PenManager));
            uint bufferId;
            do
            {
                bufferId = unchecked((uint)Interlocked.Increment(ref s_lastBufferId));
            }
            while (bufferId == 0 || m_pending.ContainsKey(bufferId));
            var write = new PendingWrite(pen, bufferId);
            m_pending.Add(bufferId, write);
            return write;
        }
    }

    // Removes the write if it is still pending; true when it was.
    private bool Take(uint bufferId, PendingWrite write)
    {
        lock (m_lock)
        {
            return m_pending.TryGetValue(bufferId, out PendingWrite? pending) && pending == write &&
                m_pending.Remove(bufferId);
        }
    }

    // Every pending write of the pen (of every pen for null, which closes the map too).
    private List<PendingWrite> TakeAll(QelPen? pen)
    {
        var taken = new List<PendingWrite>();
        lock (m_lock)
        {
            m_closed |= pen is null;
            foreach (PendingWrite write in m_pending.Values)
            {
                if (pen is null || write.Pen == pen)
                {
                    taken.Add(write);
                }
            }
            foreach (PendingWrite write in taken)
            {
                m_pending.Remove(write.BufferId);
            }
        }
        return taken;
    }

    // The callback may run at once, inside Register, when the token was cancelled meanwhile.
    private void Watch(PendingWrite write, CancellationToken cancellationToken)
    {
        if (!cancellationToken.CanBeCanceled)
        {
            return;
        }
        CancellationTokenRegistration registration = cancellationToken.Register(
            () =>
            {
                if (Take(write.BufferId, write))
                {
                    write.Completion.TrySetCanceled(cancellationToken);
                }
            });
        lock (m_lock)
        {
            if (m_pending.TryGetValue(write.BufferId, out PendingWrite? pending) && pending == write)
            {
                write.Registration = registration;
                return;
            }
        }
        registration.Unregister(); // ended already
    }

    private sealed class PendingWrite(QelPen pen, uint bufferId)
    {
        public QelPen Pen { get; } = pen;

        public uint BufferId { get; } = bufferId;

        public TaskCompletionSource<PenWriteAcknowledgement> Completion { get; } =
            new(TaskCreationOptions.RunContinuationsAsynchronously);

        // Set under the map's lock while the write is pending; read once it has been taken out.
        public CancellationTokenRegistration Registration { get; set; }

        // Does not wait for a cancellation callback that runs elsewhere: that one finds the
        // write gone and does nothing.
        public void End() => Registration.Unregister();
    }
}
