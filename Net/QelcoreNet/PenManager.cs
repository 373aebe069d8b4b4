using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// Every digital pen that the Qelcore library announces, each as a <see cref="Pen"/>, with
/// events that say which pen they concern.
/// </summary>
/// <remarks>
/// <para>An instance belongs to the thread that creates it, which must dispatch window
/// messages (its own loop, or <see cref="MessageLoop"/>): the pens already present are
/// announced, and every event is raised, while it does. In a console program that is the
/// thread of <see cref="MessageLoop.Run(Func{Task})"/>, where every <c>await</c> comes back to
/// it; a thread-pool thread is refused, as nothing dispatches there. Every member but
/// <see cref="Dispose"/>, and every member of its pens, must be called on that thread: from
/// another they throw <see cref="InvalidOperationException"/>; after <see cref="Dispose"/>,
/// <see cref="ObjectDisposedException"/>.</para>
/// <para>An exception thrown by an event handler ends the handling of that one event
/// (handlers combined after it are not called for it; a new pen stays tracked) and is
/// reported through <see cref="MessageLoop.ContainedException"/>, as is a library failure
/// while an event of its pens is dispatched, with the manager as its sender until it is
/// disposed.</para>
/// <para>A manager dropped without <see cref="Dispose"/> is released by its finaliser, through
/// the creating thread's next dispatch of messages; the writes of its pens that wait for their
/// acknowledgement and a firmware download that waits for a dispatch then end with
/// <see cref="ObjectDisposedException"/>, as on <see cref="Dispose"/>.</para>
/// <para>Independent of <see cref="QelNet"/>: its handler fields are not called for the pens
/// of a manager, nor the manager's events for the pens of a <see cref="QelNet"/>.</para>
/// </remarks>
public sealed class PenManager : IDisposable
{
    // The wait after setting the power-off delay; a field so that tests can hold it open.
    internal static Func<int, Task> s_powerOffSettleAsync = milliseconds => Task.Delay(milliseconds);

    // The native side names a manager by a number that is never reused (ComponentOwners),
    // so that an event for a manager that has gone (a release still unregistering its pens)
    // finds none.
    private static readonly object s_forwarderLock = new();
    private static bool s_forwarderInstalled;

    private readonly nint m_context;
    // The creating thread's managed id, compared on every call: reading it costs a few
    // nanoseconds where Thread.CurrentThread, a thread-static, costs some twenty under Wine.
    // An id is unique among live threads and is given again only once its thread object has
    // gone; holding that object keeps the id this thread's alone, even after the thread ends.
    private readonly int m_creatingThreadId;
    private readonly Thread m_creatingThread;
    // The managed face of each native pen; on the creating thread only.
    private readonly Dictionary<nint, Pen> m_pens = new();
    private readonly ResumeQueue m_resumes = new();
    private readonly PendingWrites m_writes = new();
    private ComponentHandle? m_component;

    /// <summary>
    /// Creates the hidden notification window and the pen manager on the calling thread, and
    /// asks the library to announce the pens already present; they arrive as
    /// <see cref="PenAdded"/> when this thread next dispatches messages.
    /// </summary>
    /// <exception cref="QelException">The library failed to open, register or populate the manager.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">A hidden window or its class could not be made.</exception>
    /// <exception cref="OutOfMemoryException">Memory ran out.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread-pool thread that has no
    /// <see cref="MessageLoopSynchronizationContext"/> of its own: nothing would dispatch the
    /// manager's events there. Make it inside <see cref="MessageLoop.Run(Func{Task})"/>, or on a
    /// UI thread.</exception>
    /// <remarks>A construction that fails releases what it had made, as <see cref="QelNet()"/> does.</remarks>
    public PenManager()
    {
        ManagerThread.ThrowIfCannotDispatch();
        m_creatingThread = Thread.CurrentThread;
        m_creatingThreadId = m_creatingThread.ManagedThreadId;
        QelNet.EnsureForwarders();
        EnsurePenEventForwarder();
        m_context = ComponentOwners.Add(this);
        try
        {
            m_component = NativeProxy.CreateObserved(m_context);
        }
        catch
        {
            ComponentOwners.Remove(m_context);
            throw;
        }
        // Whichever path releases the component, Dispose or the handle's finaliser when the
        // manager was dropped undisposed: nothing that waits on it may wait for ever.
        m_component.WhenReleased(m_writes.Close);
        m_component.WhenReleased(m_resumes.Close);
    }

    /// <summary>Forgets an instance that was not disposed; its native side is released by its own handle.</summary>
    ~PenManager()
    {
        ComponentOwners.Remove(m_context);
    }

    /// <summary>Raised when a pen has been announced and tracked; it is already in <see cref="Pens"/>.</summary>
    public event EventHandler<PenEventArgs>? PenAdded;

    /// <summary>
    /// Raised when a tracked pen disconnects; it already counts as not connected, and its writes
    /// that waited for an acknowledgement have failed (see <see cref="Pen.WriteAsync"/>).
    /// </summary>
    public event EventHandler<PenEventArgs>? PenDisconnected;

    /// <summary>Raised when a tracked pen reconnects; its connection state, identifier and name are already updated.</summary>
    public event EventHandler<PenEventArgs>? PenReconnected;

    /// <summary>
    /// Raised when a tracked pen sends a block of raw data. The library's buffer is released
    /// once, after the handlers, also when one throws; <see cref="PenRawDataEventArgs.Data"/> is
    /// a copy that stays valid.
    /// </summary>
    public event EventHandler<PenRawDataEventArgs>? RawDataReceived;

    /// <summary>
    /// Raised when a tracked pen acknowledges a write, whoever made it; a write of
    /// <see cref="Pen.WriteAsync"/> that waits for it has been completed first.
    /// </summary>
    public event EventHandler<PenWriteAcknowledgedEventArgs>? WriteAcknowledged;

    /// <summary>Raised when the library reports an error for a tracked pen.</summary>
    public event EventHandler<PenErrorEventArgs>? PenError;

    /// <summary>
    /// Every pen tracked so far, connected or not, in the order of announcement, as it is now:
    /// a pen announced later is not added to a list already returned. A pen is the same
    /// <see cref="Pen"/> object in every list and event.
    /// </summary>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public IReadOnlyList<Pen> Pens
    {
        get
        {
            ComponentHandle component = UsableComponent();
            var pens = new Pen[NativeProxy.TrackedPens(component)];
            for (int i = 0; i < pens.Length; ++i)
            {
                pens[i] = PenOf(NativeProxy.TrackedPen(component, (uint)i));
            }
            return new ReadOnlyCollection<Pen>(pens);
        }
    }

    /// <summary>
    /// Releases the pens, the manager and the hidden windows; from then on no event is raised
    /// and every member of the manager and its pens throws <see cref="ObjectDisposedException"/>.
    /// Any thread; a second call does nothing more.
    /// </summary>
    /// <remarks>The release happens as <see cref="QelNet.Dispose"/> performs it: at once on the
    /// creating thread, otherwise handed to that thread's next dispatch of messages (or at once
    /// when it has ended). A library failure of a release performed at once is thrown as
    /// <see cref="QelException"/>, everything released regardless. A firmware download of one of
    /// its pens that waits for the thread's next dispatch ends with
    /// <see cref="ObjectDisposedException"/>.</remarks>
    public void Dispose()
    {
        ComponentHandle? component = Interlocked.Exchange(ref m_component, null);
        if (component is null)
        {
            NativeProxy.ReleaseLeftByEndedThreads();
            return;
        }
        ComponentOwners.Remove(m_context);
        GC.SuppressFinalize(this);
        component.Release();
    }

    /// <summary>Throws unless the manager and its pens may be used on the calling thread.</summary>
    internal void ThrowIfUnusable() => UsableComponent();

    /// <summary>
    /// Whether the component has been released: by <see cref="Dispose"/>, or by its handle's
    /// finaliser while work of a manager dropped undisposed still waited.
    /// </summary>
    internal bool IsReleased => m_component is not { IsClosed: false };

    /// <summary>The writes of this manager's pens that wait for their acknowledgement.</summary>
    internal PendingWrites Writes => m_writes;

    /// <summary>
    /// On the manager's thread: awaited, resumes there after its next dispatch of messages, or
    /// throws <see cref="ObjectDisposedException"/> when the manager is disposed first.
    /// </summary>
    internal ResumeQueue.Awaitable NextDispatch() => m_resumes.Next(UsableComponent(), m_context);

    private ComponentHandle UsableComponent()
    {
        ComponentHandle? component = m_component;
        // Closed but still held: its finaliser released it, and the work that waited resumes
        // elsewhere; its pens have gone with it.
        ObjectDisposedException.ThrowIf(component is null || component.IsClosed, this);
        if (Environment.CurrentManagedThreadId != m_creatingThreadId)
        {
            throw ManagerThread.WrongThread(m_creatingThread);
        }
        return component;
    }

    private Pen PenOf(nint native)
    {
        if (!m_pens.TryGetValue(native, out Pen? pen))
        {
            pen = new Pen(this, native);
            m_pens.Add(native, pen);
        }
        return pen;
    }

    private unsafe int Raise(nint native, QelNetPenEventData* data)
    {
        if (m_component is null)
        {
            return 0; // disposed by an earlier handler of the same dispatch
        }
        Pen pen = PenOf(native);
        // The arguments are made only when someone listens.
        switch ((PenEventKind)data->Kind)
        {
            case PenEventKind.Added:
                return PenAdded is { } added ? Invoke(added, new PenEventArgs(pen)) : 0;
            case PenEventKind.Disconnected:
                m_writes.FailWritesOf(pen, native);
                return PenDisconnected is { } disconnected ? Invoke(disconnected, new PenEventArgs(pen)) : 0;
            case PenEventKind.Reconnected:
                return PenReconnected is { } reconnected ? Invoke(reconnected, new PenEventArgs(pen)) : 0;
            case PenEventKind.RawData:
                // The bytes are the library's until the forwarder returns: the handlers get a copy.
                return RawDataReceived is { } rawData
                    ? Invoke(rawData, new PenRawDataEventArgs(pen,
                        new ReadOnlySpan<byte>(data->Data, checked((int)data->Size)).ToArray(), data->Param2 != 0))
                    : 0;
            case PenEventKind.WriteAck:
                var acknowledgement = new PenWriteAcknowledgement(data->Param1, data->Param2);
                m_writes.Acknowledge(pen, acknowledgement);
                return WriteAcknowledged is { } acknowledged
                    ? Invoke(acknowledged, new PenWriteAcknowledgedEventArgs(pen, acknowledgement))
                    : 0;
            case PenEventKind.Error:
                return PenError is { } error
                    ? Invoke(error, new PenErrorEventArgs(pen, unchecked((int)data->Param1)))
                    : 0;
            default:
                return 0;
        }
    }

    // With its state passed along, so that an event allocates only its arguments.
    private int Invoke<TArgs>(EventHandler<TArgs> handler, TArgs args)
        where TArgs : EventArgs =>
        MessageLoop.InvokeContained(handler, static state => state.Handler(state.Sender, state.Args),
            (Handler: handler, Sender: this, Args: args));

    // The native pen event forwarder of every manager: the context names the manager.
    // Nothing may unwind into the native frames below.
    [UnmanagedCallersOnly]
    private static unsafe int OnPenEvent(nint context, nint pen, QelNetPenEventData* data)
    {
        try
        {
            return ComponentOwners.Find<PenManager>(context) is { } manager ? manager.Raise(pen, data) : 0;
        }
        catch (Exception exception)
        {
            MessageLoop.ReportContained(typeof(PenManager), exception);
            return 1;
        }
    }

    // The native resume forwarder of every manager: the context names the manager; a
    // disposed one has sent what waited elsewhere. Nothing may unwind into the native frames below.
    [UnmanagedCallersOnly]
    private static void OnResume(nint context)
    {
        try
        {
            ComponentOwners.Find<PenManager>(context)?.m_resumes.RunNext();
        }
        catch (Exception exception)
        {
            MessageLoop.ReportContained(typeof(PenManager), exception);
        }
    }

    // Hands the forwarders to the native side once per process, before the first manager
    // exists; a failed attempt (a missing library, say) is tried again.
    private static unsafe void EnsurePenEventForwarder()
    {
        lock (s_forwarderLock)
        {
            if (!s_forwarderInstalled)
            {
                NativeProxy.SetPenEventForwarder(&OnPenEvent);
                NativeProxy.SetResumeForwarder(&OnResume);
                s_forwarderInstalled = true;
            }
        }
    }
}
