using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Diagnostics.CodeAnalysis;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Extensions.Logging;
using Microsoft.Extensions.Logging.Abstractions;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// Every digital pen that the Qelcore library announces, each as a <see cref="QelPen"/>, with
/// events that say which pen they concern.
/// </summary>
/// <remarks>
/// <para>A manager of <see cref="StartAsync"/> has a thread of its own that dispatches, and
/// every member of it and of its pens may be called from any thread: see there.</para>
/// <para>An instance made with the constructor belongs to the thread that creates it, which must dispatch window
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
public sealed class PenManager : IDisposable, IAsyncDisposable
{
    // The native side names a manager by a number that is never reused (ComponentOwners),
    // so that an event for a manager that has gone (a release still unregistering its pens)
    // finds none.
    private static readonly object s_forwarderLock = new();
    private static bool s_forwarderInstalled;

    private readonly nint m_context;
    // The creating thread, compared by its managed id on every call: reading it costs a few
    // nanoseconds where Thread.CurrentThread, a thread-static, costs some twenty under Wine.
    private readonly DirectThread m_direct;
    // The pens in the order of announcement and by identifier; on the creating thread only. A
    // pen event finds its QelPen through the number that its native pen hands back.
    private readonly List<QelPen> m_tracked = new();
    private readonly Dictionary<ulong, QelPen> m_byId = new();
    private readonly TrackedPenList m_view;
    // Native pens that the library refused as removed, whose leaving waits for a dispatch.
    private readonly HashSet<nint> m_refused = new();
    private readonly ResumeQueue m_resumes;
    private readonly PenContexts m_penContexts = new();
    private readonly PendingWrites m_writes = new();
    private readonly PenManagerLog m_log;
    // With a pen thread of its own, where every call of another thread is made; null for a
    // manager of its creating thread, whose calls from elsewhere are refused.
    private readonly PenThread? m_penThread;
    // Where the events of a manager on a pen thread are posted; null to raise them where the
    // pen events are dispatched.
    private readonly SynchronizationContext? m_eventContext;
    private ComponentHandle? m_component;

    // What the settle wait after a pen's power-off delay is measured on.
    internal TimeProvider Clock { get; }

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
        : this((ILoggerFactory?)null)
    {
    }

    /// <summary>
    /// Creates the manager as <see cref="PenManager()"/> does, logging through a logger of
    /// <paramref name="loggerFactory"/> under the category <c>Tavrex.Pen.PenManager</c>.
    /// </summary>
    /// <param name="loggerFactory">Where the logger comes from; null logs nothing.</param>
    /// <exception cref="DllNotFoundException">The Qelcore library or the component's native half was not found.</exception>
    /// <exception cref="QelException">The library failed to open, register or populate the manager.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">A hidden window or its class could not be made.</exception>
    /// <exception cref="OutOfMemoryException">Memory ran out.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread-pool thread that has no
    /// <see cref="MessageLoopSynchronizationContext"/> of its own, as <see cref="PenManager()"/>.</exception>
    /// <remarks>
    /// <para>Logged, each with its pen's identifier as 16 hexadecimal digits in the field
    /// <c>PenId</c>: a pen announced, disconnected or reconnected (Information, events 1 to 3),
    /// an error that the library reported for a pen (Warning, 4), an event handler's exception
    /// (Error, 5, with the exception; it is still reported through
    /// <see cref="MessageLoop.ContainedException"/>), a library failure contained while an event
    /// was dispatched (Error, 6), a post to the manager's thread that its queue refused (Warning,
    /// 7), a <see cref="Dispose"/> while writes or a firmware download still waited (Debug, 8),
    /// and a library that the component needs but could not find, when this construction is the
    /// first to look for it (Error, 9, with the resolver's exception), and a pen that has gone (Information, 10). The fields <c>Operation</c>, <c>Code</c> and <c>Error</c> say what failed. Nothing
    /// is formatted unless its level is enabled.</para>
    /// </remarks>
    public PenManager(ILoggerFactory? loggerFactory)
        : this(new PenManagerOptions { LoggerFactory = loggerFactory })
    {
    }

    // As the public constructors, with everything that the options set, the internal seams too.
    internal PenManager(PenManagerOptions options)
        : this(options, null, null)
    {
    }

    // On the thread that will dispatch its events: the calling one, or its pen thread.
    private PenManager(PenManagerOptions options, PenThread? penThread, SynchronizationContext? eventContext)
    {
        m_log = new PenManagerLog(options.LoggerFactory?.CreateLogger<PenManager>() ?? NullLogger<PenManager>.Instance);
        ManagerThread.ThrowIfCannotDispatch();
        Clock = options.Clock;
        m_resumes = new ResumeQueue(options.PostResume);
        m_penThread = penThread;
        m_eventContext = eventContext;
        m_direct = new DirectThread(Thread.CurrentThread);
        m_view = new TrackedPenList(this, m_tracked);
        try
        {
            // Where the libraries are first bound: a missing one is found missing here.
            // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
            ComponentForwarders.EnsureInstalled();
            // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
            EnsurePenEventForwarder();
        }
        catch (DllNotFoundException missing)
        {
            m_log.LibraryNotFound(missing);
            throw;
        }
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
        m_component.WhenReleased(m_direct.Close);
        m_component.WhenReleased(m_writes.Close);
        m_component.WhenReleased(m_resumes.Close);
        if (penThread is not null)
        {
            // Its thread has nothing left to dispatch once the component is released, by
            // Dispose or by the handle's finaliser: a release handed to it is dispatched first.
            m_component.WhenReleased(penThread.Stop);
        }
    }

    /// <summary>
    /// Starts a thread of the component's own, named "Qelcore pen thread", which dispatches
    /// the manager's messages, and makes the manager there: for consoles, services and other
    /// hosts with no thread of their own that dispatches. Every member of this manager and of
    /// its pens may be called from any thread.
    /// </summary>
    /// <param name="options">Where the events are raised; null for the defaults.</param>
    /// <returns>The manager, once it exists; the pens already present are announced as
    /// <see cref="PenAdded"/> soon after.</returns>
    /// <exception cref="QelException">The library failed to open, register or populate the
    /// manager; the thread has ended and nothing is left open.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">A hidden window or its class could not be made.</exception>
    /// <remarks>
    /// <para>A call from another thread is made on the pen thread: a property or a synchronous
    /// method waits for it there (a round trip of some microseconds) and throws its exception as
    /// thrown; an asynchronous method is started there and its task completes off the pen
    /// thread. A call on the pen thread (from an event handler raised there) goes straight
    /// through.</para>
    /// <para>The events are raised, in order, on the <see cref="SynchronizationContext"/>
    /// current where this method is called (a UI thread's, say), unless
    /// <see cref="PenManagerOptions.RaiseEventsOnPenThread"/> is set; with none (or the default
    /// one, which would raise them on the thread pool, in any order) on the pen thread. An event
    /// posted to a context is not raised once the manager has been disposed. A handler on the
    /// context may call any member: the pen thread never waits for the context.</para>
    /// <para><see cref="Dispose"/> or <see cref="DisposeAsync"/> releases everything on the
    /// pen thread, and the thread ends.</para>
    /// </remarks>
    public static async Task<PenManager> StartAsync(PenManagerOptions? options = null)
    {
        SynchronizationContext? caller = SynchronizationContext.Current;
        SynchronizationContext? eventContext =
            options is { RaiseEventsOnPenThread: true } || caller?.GetType() == typeof(SynchronizationContext)
                ? null
                : caller;
        PenThread thread = PenThread.Start();
        try
        {
            return await thread.InvokeAsync(() => Task.FromResult(new PenManager(options ?? new(), thread, eventContext)))
                .ConfigureAwait(false);
        }
        catch
        {
            thread.Stop();
            await thread.Ended.ConfigureAwait(false);
            throw;
        }
    }

    /// <summary>Forgets an instance that was not disposed; its native side is released by its own handle.</summary>
    ~PenManager()
    {
        ComponentOwners.Remove(m_context);
        m_penContexts.Close();
    }

    /// <summary>Raised when a pen has been announced and tracked; it is already in <see cref="Pens"/>.</summary>
    public event EventHandler<PenEventArgs>? PenAdded;

    /// <summary>
    /// Raised when a tracked pen disconnects; it already counts as not connected, and its writes
    /// that waited for an acknowledgement have failed (see <see cref="QelPen.WriteAsync"/>).
    /// </summary>
    public event EventHandler<PenEventArgs>? PenDisconnected;

    /// <summary>
    /// Raised when a tracked pen has gone: the library refuses it as removed. It has already left
    /// <see cref="Pens"/> and <see cref="TryGetPen"/> (<see cref="QelPen.IsTracked"/> is false,
    /// and its members that would ask the library throw), its writes that waited have failed, and
    /// its library handles are released by the end of the dispatch that raised this. A pen that
    /// was connected until it went is first raised as <see cref="PenDisconnected"/>; a pen
    /// removed while disconnected only as this. Raised once per pen.
    /// </summary>
    /// <remarks>The component asks the library whether a pen has gone each time it disconnects,
    /// which is when the library tells of a removal; and a call of the pen that the library
    /// refuses as removed (<see cref="QelError.PenRemoved"/>, thrown to the caller as ever) lets
    /// the pen leave at the manager's next dispatch, for a library that tells nothing of a
    /// disconnected pen that goes. A pen announced again later, with the same identifier, is a
    /// new <see cref="QelPen"/>, raised as <see cref="PenAdded"/>.</remarks>
    public event EventHandler<PenEventArgs>? PenRemoved;

    /// <summary>
    /// Raised when a tracked pen reconnects; its connection state, identifier and name are already
    /// updated. Raised too when the library announces again, connected, a pen that the manager
    /// holds (by its identifier): the same <see cref="QelPen"/> then takes the new announcement's
    /// handles, and the old ones are released; announced again not connected, a pen that was
    /// connected is raised as <see cref="PenDisconnected"/>, and one that was not raises nothing.
    /// </summary>
    public event EventHandler<PenEventArgs>? PenReconnected;

    /// <summary>
    /// Raised when a tracked pen sends a block of raw data. The library's buffer is released
    /// once, after the handlers, also when one throws; <see cref="PenRawDataEventArgs.Data"/> is
    /// a copy that stays valid.
    /// </summary>
    public event EventHandler<PenRawDataEventArgs>? RawDataReceived;

    /// <summary>
    /// Raised when a tracked pen acknowledges a write, whoever made it; a write of
    /// <see cref="QelPen.WriteAsync"/> that waits for it has been completed first.
    /// </summary>
    public event EventHandler<PenWriteAcknowledgedEventArgs>? WriteAcknowledged;

    /// <summary>Raised when the library reports an error for a tracked pen.</summary>
    public event EventHandler<PenErrorEventArgs>? PenError;

    /// <summary>
    /// Every pen tracked now, connected or not, in the order of announcement: a read-only view
    /// that follows the events (a pen joins it before <see cref="PenAdded"/>, and leaves it before
    /// <see cref="PenRemoved"/> or in <see cref="Forget"/>). Reading it allocates nothing, and an
    /// index costs what a list's does. A pen is the same <see cref="QelPen"/> object in every
    /// read and event.
    /// </summary>
    /// <remarks>The view's members keep the manager's thread rules. From a thread other than its
    /// pen thread, a manager of <see cref="StartAsync"/> gives a copy of the list as it is when the
    /// pen thread answers.</remarks>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public IReadOnlyList<QelPen> Pens => IsMarshalled ? OnPenThread(() => (IReadOnlyList<QelPen>)m_tracked.ToArray()) : View();

    private TrackedPenList View()
    {
        UsableComponent();
        return m_view;
    }

    /// <summary>Finds the tracked pen whose identifier is <paramref name="id"/>, without asking the library.</summary>
    /// <param name="id">The identifier, as <see cref="QelPen.Id"/> gives it.</param>
    /// <param name="pen">The pen; null when none is tracked with that identifier.</param>
    /// <returns>Whether such a pen is tracked.</returns>
    /// <remarks>A pen whose identifier the library could not give when it was announced is found
    /// once it reconnects with one.</remarks>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public bool TryGetPen(ulong id, [NotNullWhen(true)] out QelPen? pen)
    {
        if (IsMarshalled)
        {
            (bool found, QelPen? onPenThread) = OnPenThread(() => (m_byId.TryGetValue(id, out QelPen? held), held));
            pen = onPenThread;
            return found;
        }
        UsableComponent();
        return m_byId.TryGetValue(id, out pen);
    }

    /// <summary>
    /// Drops a disconnected pen that the application no longer wants: it leaves <see cref="Pens"/>
    /// and <see cref="TryGetPen"/>, and its handles are released (<see cref="QelPen.IsTracked"/>
    /// becomes false). No event is raised for it. A pen that has left already is left as it is.
    /// Should the library announce it again, it is a new <see cref="QelPen"/>.
    /// </summary>
    /// <param name="pen">A pen of this manager.</param>
    /// <exception cref="ArgumentNullException"><paramref name="pen"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="pen"/> is another manager's.</exception>
    /// <exception cref="InvalidOperationException"><paramref name="pen"/> is connected: only a
    /// disconnected pen can be forgotten; or called on a thread other than the creating one.</exception>
    /// <exception cref="QelException">The library refused to release a handle of the pen; it has
    /// left all the same.</exception>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <remarks>Releasing the pen delivers the notifications queued for other pens: their events
    /// may be raised before this returns.</remarks>
    public void Forget(QelPen pen)
    {
        ArgumentNullException.ThrowIfNull(pen);
        if (IsMarshalled)
        {
            OnPenThread(() => Forget(pen));
            return;
        }
        ComponentHandle component = UsableComponent();
        if (!pen.BelongsTo(this))
        {
            throw new ArgumentException("The pen is another manager's.", nameof(pen));
        }
        nint native = pen.Handle;
        if (native == 0)
        {
            return;
        }
        if (NativeProxy.IsPenConnected(native))
        {
            throw new InvalidOperationException(
                $"Pen {pen.IdText} is connected: only a disconnected pen can be forgotten. Wait for its PenDisconnected.");
        }
        Untrack(pen, native);
        NativeProxy.ForgetPen(component, native);
    }

    /// <summary>
    /// Releases the pens, the manager and the hidden windows; from then on no event is raised
    /// and every member of the manager and its pens throws <see cref="ObjectDisposedException"/>.
    /// Any thread; a second call does nothing more.
    /// </summary>
    /// <remarks>On a manager of <see cref="StartAsync"/> the pen thread releases everything
    /// before this call returns, from whichever thread it comes, and then ends. On a manager of its
    /// creating thread the release happens as <see cref="QelNet.Dispose"/> performs it: at once on
    /// that thread, otherwise handed to its next dispatch of messages (or at once when it has
    /// ended). A library failure of a release performed at once is thrown as
    /// <see cref="QelException"/>, everything released regardless. A firmware download of one of
    /// its pens that waits for the thread's next dispatch ends with
    /// <see cref="ObjectDisposedException"/>.</remarks>
    public void Dispose()
    {
        GC.SuppressFinalize(this);
        if (m_penThread is { IsCurrent: false } thread)
        {
            thread.Invoke(ReleaseHere);
            return;
        }
        ReleaseHere();
    }

    /// <summary>
    /// Releases everything as <see cref="Dispose"/> does, without blocking the calling thread:
    /// on a manager of <see cref="StartAsync"/> the task completes once the pen thread has
    /// released every handle and ended, whichever thread awaits it.
    /// </summary>
    /// <returns>A task that completes when the release has been made; it fails with the
    /// <see cref="QelException"/> of a release that the library refused, everything released regardless.</returns>
    /// <remarks>A manager of its creating thread is disposed of synchronously. From another
    /// thread its release is handed to the creating thread, and the task completes once it has been
    /// handed over: nothing can tell when that thread will dispatch again (in a console, perhaps
    /// never), so waiting for it could wait for ever. A manager used from several threads is one of
    /// <see cref="StartAsync"/>.</remarks>
    public async ValueTask DisposeAsync()
    {
        GC.SuppressFinalize(this);
        if (m_penThread is not { } thread)
        {
            Dispose();
            return;
        }
        if (thread.IsCurrent)
        {
            ReleaseHere();
        }
        else
        {
            await thread.InvokeAsync(() =>
            {
                ReleaseHere();
                return Task.CompletedTask;
            }).ConfigureAwait(false);
        }
        await thread.Ended.ConfigureAwait(false);
    }

    private void ReleaseHere()
    {
        ComponentHandle? component = Interlocked.Exchange(ref m_component, null);
        if (component is null)
        {
            NativeProxy.ReleaseLeftByEndedThreads();
            return;
        }
        // What the release still delivers to handlers finds the manager disposed.
        m_direct.Close();
        ComponentOwners.Remove(m_context);
        m_penContexts.Close();
        m_log.DisposedWithWorkPending(m_writes.Count, m_resumes.Count);
        component.Release();
    }

    /// <summary>
    /// Whether a call on the calling thread is to be made on the manager's pen thread: false on
    /// that thread, and always for a manager of its creating thread (a single field test, so that
    /// such a manager's members cost what they did).
    /// </summary>
    internal bool IsMarshalled => m_penThread is { IsCurrent: false };

    /// <summary>Makes the call on the pen thread and waits for it; for <see cref="IsMarshalled"/> calls only.</summary>
    internal TResult OnPenThread<TResult>(Func<TResult> call) => PenThreadOfUsable().Invoke(call);

    /// <inheritdoc cref="OnPenThread{TResult}"/>
    internal void OnPenThread(Action call) => PenThreadOfUsable().Invoke(call);

    /// <summary>Starts the call on the pen thread; for <see cref="IsMarshalled"/> calls only.</summary>
    internal Task<TResult> OnPenThreadAsync<TResult>(Func<Task<TResult>> call) => PenThreadOfUsable().InvokeAsync(call);

    /// <inheritdoc cref="OnPenThreadAsync{TResult}"/>
    internal Task OnPenThreadAsync(Func<Task> call) => PenThreadOfUsable().InvokeAsync(call);

    // Refused once released: the pen thread may have ended, and its context then runs the call
    // on the thread pool, where it would be marshalled again, for ever.
    private PenThread PenThreadOfUsable()
    {
        ObjectDisposedException.ThrowIf(IsReleased, this);
        return m_penThread!;
    }

    /// <summary>Throws unless the manager and its pens may be used on the calling thread.</summary>
    internal void ThrowIfUnusable() => UsableComponent();

    /// <summary>
    /// Where the members of the manager and its pens go straight through: its test is true only on
    /// the creating thread (the pen thread, for a manager of <see cref="StartAsync"/>) while the
    /// component is usable. Elsewhere a call is marshalled (<see cref="IsMarshalled"/>) or refused
    /// (<see cref="ThrowIfUnusable"/>).
    /// </summary>
    internal DirectThread Direct => m_direct;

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
    /// <exception cref="Win32Exception">The thread's queue refused the message; logged for <paramref name="pen"/>
    /// with <paramref name="operation"/>, what waited.</exception>
    internal ResumeQueue.Awaitable NextDispatch(nint pen, string operation = "resume a firmware download")
    {
        ComponentHandle component = UsableComponent();
        try
        {
            return m_resumes.Next(component, m_context);
        }
        catch (Win32Exception refusal)
        {
            m_log.PostRefused(pen, operation, refusal);
            throw;
        }
    }

    /// <summary>Logs a library failure that the native side contained while it dispatched to this manager's component.</summary>
    internal void LogContained(Exception failure) => m_log.ContainedFailure(failure);

    private ComponentHandle UsableComponent()
    {
        ComponentHandle? component = m_component;
        // Closed but still held: its finaliser released it, and the work that waited resumes
        // elsewhere; its pens have gone with it.
        ObjectDisposedException.ThrowIf(component is null || component.IsClosed, this);
        if (Environment.CurrentManagedThreadId != m_direct.Thread.ManagedThreadId)
        {
            throw ManagerThread.WrongThread(m_direct.Thread);
        }
        return component;
    }

    // Its number goes to the native pen before the pen is listed, so that every listed pen's
    // events find it. A released manager gives none: nothing of it is found any more.
    private QelPen Track(nint native, ulong? id)
    {
        var pen = new QelPen(this, native, id);
        pen.Context = m_penContexts.Bind(pen);
        try
        {
            NativeProxy.SetPenContext(native, pen.Context);
        }
        catch
        {
            PenContexts.Unbind(pen.Context);
            throw;
        }
        m_tracked.Add(pen);
        if (id is { } known)
        {
            m_byId[known] = pen;
        }
        return pen;
    }

    // Out of every list, its name kept; the native pen is still there, and goes right after.
    private void Untrack(QelPen pen, nint native)
    {
        PenContexts.Unbind(pen.Context);
        pen.Context = 0;
        m_tracked.Remove(pen);
        if (pen.KnownId is { } id && m_byId.TryGetValue(id, out QelPen? held) && held == pen)
        {
            m_byId.Remove(id);
        }
        m_writes.FailWritesOf(pen, native);
        pen.Leave(NativeProxy.PenName(native));
    }

    // A reconnected pen may bring another identifier: the look-up follows it. One that cannot be
    // read now keeps the look-up it had.
    private void Rekey(QelPen pen, nint native)
    {
        ulong? id = NativeProxy.PenIdOrNull(native);
        if (id is null || id == pen.KnownId)
        {
            return;
        }
        if (pen.KnownId is { } old && m_byId.TryGetValue(old, out QelPen? held) && held == pen)
        {
            m_byId.Remove(old);
        }
        pen.Replace(native, id);
        if (id is { } known)
        {
            m_byId[known] = pen;
        }
    }

    // An announcement of a pen that the manager holds by its identifier: the same object takes the
    // new native pen, the old one is released, and the change of state is raised as a reconnection
    // or a disconnection.
    private int OnAnnouncedAgain(QelPen pen, nint native, ulong id)
    {
        nint previous = pen.Handle;
        bool wasConnected = NativeProxy.IsPenConnected(previous);
        m_writes.FailWritesOf(pen, previous);
        pen.Replace(native, id);
        NativeProxy.SetPenContext(native, pen.Context);
        // Its release delivers what is queued for other pens: every list is right by then.
        NativeProxy.ForgetPen(m_component!, previous);
        if (IsReleased)
        {
            return 0;
        }
        if (NativeProxy.IsPenConnected(native))
        {
            m_log.PenReconnected(native);
            return RaiseReconnected(pen, native);
        }
        if (!wasConnected)
        {
            return 0;
        }
        m_log.PenDisconnected(native);
        return RaiseDisconnected(pen, native);
    }

    // A pen whose identifier cannot be read is tracked all the same, without its look-up (it gets one
    // when it reconnects), and the failure is reported as one that the component contained.
    private int OnAdded(nint native)
    {
        ulong? id = null;
        QelException? unread = null;
        try
        {
            id = NativeProxy.PenIdNumber(native);
        }
        catch (QelException failure)
        {
            failure.Source = "QelcoreNet: reading the identifier of an announced pen";
            unread = failure;
        }
        if (id is { } known && m_byId.TryGetValue(known, out QelPen? held))
        {
            return OnAnnouncedAgain(held, native, known);
        }
        QelPen pen = Track(native, id);
        m_log.PenAdded(native);
        int result = PenAdded is { } added ? Invoke(added, null, pen, pen.Arguments, native, nameof(PenAdded)) : 0;
        if (unread is not null)
        {
            MessageLoop.ReportContained(this, unread);
            m_log.ContainedFailure(unread);
        }
        return result;
    }

    // Told by the component while the native pen still exists; it goes once this returns.
    private int OnRemoved(QelPen pen, nint native, bool wasConnected)
    {
        LogRemoval(native, wasConnected);
        Untrack(pen, native);
        return RaiseRemoval(pen, native, wasConnected);
    }

    private void LogRemoval(nint native, bool wasConnected)
    {
        if (wasConnected)
        {
            m_log.PenDisconnected(native);
        }
        m_log.PenRemoved(native);
    }

    // A pen that was connected until it went is raised as disconnected first. The native pen may
    // be gone already (0): nothing of it is read then.
    private int RaiseRemoval(QelPen pen, nint native, bool wasConnected)
    {
        int disconnected = wasConnected ? RaiseDisconnected(pen, native) : 0;
        if (IsReleased)
        {
            return disconnected;
        }
        int removed = PenRemoved is null && pen.RemovedHandlers is null
            ? 0
            : Invoke(PenRemoved, pen.RemovedHandlers, pen, pen.Arguments, native, nameof(PenRemoved));
        return disconnected | removed;
    }

    /// <summary>
    /// Told, on the manager's thread, of a library failure of a call of <paramref name="pen"/>'s
    /// native pen <paramref name="native"/>: a refusal as removed lets the pen leave at the next
    /// dispatch, as a removal that the component was told of would. Returns false, for an
    /// exception filter.
    /// </summary>
    internal bool NoticeRefusal(QelPen pen, nint native, QelException failure)
    {
        if (failure.Error == QelError.PenRemoved && pen.Handle == native && native != 0 && m_refused.Add(native))
        {
            _ = LeaveWhenDispatchedAsync(pen, native);
        }
        return false;
    }

    // Outside the call that was refused, so that the application's handlers do not run inside it;
    // by then the pen may have left or taken another native pen, and then there is nothing to do.
    private async Task LeaveWhenDispatchedAsync(QelPen pen, nint native)
    {
        try
        {
            await NextDispatch(native, "release a pen that the library refused as removed");
            m_refused.Remove(native);
            if (pen.Handle != native || m_component is not { } component)
            {
                return;
            }
            bool wasConnected = NativeProxy.IsPenConnected(native);
            LogRemoval(native, wasConnected);
            Untrack(pen, native);
            NativeProxy.ForgetPen(component, native);
            if (!IsReleased)
            {
                RaiseRemoval(pen, 0, wasConnected);
            }
        }
        catch (ObjectDisposedException)
        {
            // Disposed first: the pen has gone with the manager.
        }
        catch (Exception failure)
        {
            m_refused.Remove(native);
            MessageLoop.ReportContained(this, failure);
        }
    }

    private int RaiseDisconnected(QelPen pen, nint native) =>
        PenDisconnected is null && pen.DisconnectedHandlers is null
            ? 0
            : Invoke(PenDisconnected, pen.DisconnectedHandlers, pen, pen.Arguments, native, nameof(PenDisconnected));

    private int RaiseReconnected(QelPen pen, nint native) =>
        PenReconnected is null && pen.ReconnectedHandlers is null
            ? 0
            : Invoke(PenReconnected, pen.ReconnectedHandlers, pen, pen.Arguments, native, nameof(PenReconnected));

    // The pen is the one that the event's number names; null for a new pen, or for one told of
    // before its announcement was (a handler of its announcement failed before it was tracked,
    // say), which is tracked at its first event, or has nothing to leave when it is removed.
    private unsafe int Raise(QelPen? tracked, nint native, QelNetPenEventData* data)
    {
        if (m_component is null)
        {
            return 0; // disposed by an earlier handler of the same dispatch
        }
        switch ((PenEventKind)data->Kind)
        {
            case PenEventKind.Added:
                return OnAdded(native);
            case PenEventKind.Removed:
                return tracked is null ? 0 : OnRemoved(tracked, native, data->Param1 != 0);
        }
        QelPen pen = tracked ?? Track(native, NativeProxy.PenIdOrNull(native));
        // The arguments are made only when someone listens.
        switch ((PenEventKind)data->Kind)
        {
            case PenEventKind.Disconnected:
                m_log.PenDisconnected(native);
                m_writes.FailWritesOf(pen, native);
                return RaiseDisconnected(pen, native);
            case PenEventKind.Reconnected:
                m_log.PenReconnected(native);
                Rekey(pen, native);
                return RaiseReconnected(pen, native);
            case PenEventKind.RawData:
                // The bytes are the library's until the forwarder returns: the handlers get a copy.
                return RawDataReceived is null && pen.RawDataHandlers is null
                    ? 0
                    : Invoke(RawDataReceived, pen.RawDataHandlers, pen, new PenRawDataEventArgs(pen,
                        new ReadOnlySpan<byte>(data->Data, checked((int)data->Size)).ToArray(), data->Param2 != 0), native,
                        nameof(RawDataReceived));
            case PenEventKind.WriteAck:
                var acknowledgement = new PenWriteAcknowledgement(data->Param1, data->Param2);
                m_writes.Acknowledge(pen, acknowledgement);
                return WriteAcknowledged is null && pen.WriteAcknowledgedHandlers is null
                    ? 0
                    : Invoke(WriteAcknowledged, pen.WriteAcknowledgedHandlers, pen,
                        new PenWriteAcknowledgedEventArgs(pen, acknowledgement), native, nameof(WriteAcknowledged));
            case PenEventKind.Error:
                int code = unchecked((int)data->Param1);
                m_log.PenError(native, code);
                return PenError is null && pen.ErrorHandlers is null
                    ? 0
                    : Invoke(PenError, pen.ErrorHandlers, pen, new PenErrorEventArgs(pen, code), native, nameof(PenError));
            default:
                return 0;
        }
    }

    // With its state passed along, so that an event allocates only its arguments (and, posted to
    // the application's context, its one box). The manager's handlers run first, then the pen's,
    // unless the manager's released the manager. The pen's identifier is read before the handlers
    // run, which may dispose of the manager and its pens, and only when a failure of theirs would
    // be logged.
    private int Invoke<TArgs>(EventHandler<TArgs>? handler, EventHandler<TArgs>? penHandler, QelPen pen, TArgs args,
        nint native, string operation)
        where TArgs : EventArgs
    {
        ulong? penId = m_log.LogsHandlerFailures ? (native != 0 ? NativeProxy.PenIdOrNull(native) : null) ?? pen.KnownId : null;
        var handlers = new Handlers<TArgs>(handler, penHandler, pen);
        if (m_eventContext is not { } context)
        {
            return RunHandlers(handlers, this, args, operation, penId);
        }
        // Posted, never sent: the pen thread does not wait for the application's thread, which
        // may be waiting for the pen thread. Its handler's failure is contained there.
        context.Post(static posted =>
        {
            var (handlers, manager, args, operation, penId) = ((Handlers<TArgs>, PenManager, TArgs, string, ulong?))posted!;
            if (!manager.IsReleased)
            {
                RunHandlers(handlers, manager, args, operation, penId);
            }
        }, (handlers, this, args, operation, penId));
        return 0;
    }

    // An event's handlers: the manager's and its pen's.
    private readonly record struct Handlers<TArgs>(EventHandler<TArgs>? OfManager, EventHandler<TArgs>? OfPen, QelPen Pen)
        where TArgs : EventArgs;

    private static int RunHandlers<TArgs>(Handlers<TArgs> handlers, PenManager sender, TArgs args, string operation,
        ulong? penId)
        where TArgs : EventArgs =>
        MessageLoop.InvokeContained((Delegate?)handlers.OfManager ?? handlers.OfPen!, static state =>
            {
                try
                {
                    state.Handlers.OfManager?.Invoke(state.Sender, state.Args);
                    if (state.Handlers.OfPen is { } ofPen && !state.Sender.IsReleased)
                    {
                        ofPen(state.Handlers.Pen, state.Args);
                    }
                }
                catch (Exception exception) when (state.Sender.m_log.HandlerFailed(state.PenId, state.Operation, exception))
                {
                    // Never taken: the filter logs, and the exception goes on to be contained and
                    // reported as any handler's. A logger that throws in the filter loses only its own
                    // exception, never the handler's.
                    throw;
                }
            },
            (Handlers: handlers, Sender: sender, Args: args, Operation: operation, PenId: penId));

    // The native pen event forwarder of every manager. A tracked pen's number names its QelPen
    // and so its manager, with no look-up; a number let go (the pen left, the manager released)
    // names nothing. (A native pen that a pen announced again has left is silenced before it is
    // released, so its number, which the pen keeps, never comes back from it.) Only an event of a
    // pen without a number (a new pen) has its manager looked up, by the component's context.
    // Nothing may unwind into the native frames below.
    [UnmanagedCallersOnly]
    private static unsafe int OnPenEvent(nint context, nint pen, nint penContext, QelNetPenEventData* data)
    {
        try
        {
            if (penContext != 0)
            {
                return PenContexts.Find(penContext) is { } tracked ? tracked.Manager.Raise(tracked, pen, data) : 0;
            }
            return ComponentOwners.Find<PenManager>(context) is { } manager ? manager.Raise(null, pen, data) : 0;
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
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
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
