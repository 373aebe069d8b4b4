using System;
using System.Globalization;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// One pen that a <see cref="PenManager"/> tracks, from its announcement until it is removed
/// (<see cref="PenManager.PenRemoved"/>), forgotten (<see cref="PenManager.Forget"/>) or the
/// manager is disposed, also while it is disconnected; the same object for as long, also when
/// the library announces the pen again.
/// </summary>
/// <remarks>
/// <para>Every value is asked of the library at the call, in the library's own units: each
/// member names its unit where the library fixes one (percent, bytes, 100-nanosecond
/// intervals), and says so where the library leaves it undocumented. A pen
/// that is not connected, or has gone, makes the library refuse: the call throws
/// <see cref="QelException"/> with <see cref="QelError.NotConnected"/> or
/// <see cref="QelError.PenRemoved"/>. <see cref="Name"/> and <see cref="IsConnected"/> are
/// what the component last learnt, and never ask. Once the pen has left the manager
/// (<see cref="IsTracked"/> false) its handles are released: every member that would ask the
/// library throws <see cref="QelException"/> with <see cref="QelError.PenRemoved"/>, while
/// <see cref="Id"/> and <see cref="Name"/> keep what they last were and <see cref="IsConnected"/>
/// is false.</para>
/// <para>Its events are the manager's for this pen, raised right after the manager's handlers,
/// on the same thread or context, with the same arguments and the pen as the sender; for
/// applications that bind one view to one pen.</para>
/// <para>The thread rules are the manager's: every member from any thread for a manager of
/// <see cref="PenManager.StartAsync"/>, made on its pen thread; otherwise on the thread that
/// created the manager (<see cref="System.InvalidOperationException"/> elsewhere); and none
/// after the manager has been disposed (<see cref="System.ObjectDisposedException"/>).</para>
/// </remarks>
public sealed unsafe partial class QelPen
{
    private readonly PenManager m_manager;
    // The manager's test of the calling thread, held here so that a call reads one field less.
    private readonly DirectThread m_direct;
    // The component's pen: replaced when the library announces the pen again, 0 once it has left.
    private nint m_pen;
    // What the pen was last known as, for the pen that has left; the identifier also keys the
    // manager's look-up.
    private ulong? m_id;
    private string? m_leftName;

    internal QelPen(PenManager manager, nint pen, ulong? id)
    {
        m_manager = manager;
        m_direct = manager.Direct;
        m_pen = pen;
        m_id = id;
        Arguments = new PenEventArgs(this);
    }

    /// <summary>Raised when the pen disconnects, after <see cref="PenManager.PenDisconnected"/>.</summary>
    public event EventHandler<PenEventArgs>? Disconnected;

    /// <summary>Raised when the pen reconnects, after <see cref="PenManager.PenReconnected"/>.</summary>
    public event EventHandler<PenEventArgs>? Reconnected;

    /// <summary>Raised when the pen has gone, after <see cref="PenManager.PenRemoved"/>.</summary>
    public event EventHandler<PenEventArgs>? Removed;

    /// <summary>Raised when the pen sends raw data, after <see cref="PenManager.RawDataReceived"/>.</summary>
    public event EventHandler<PenRawDataEventArgs>? RawDataReceived;

    /// <summary>Raised when the pen acknowledges a write, after <see cref="PenManager.WriteAcknowledged"/>.</summary>
    public event EventHandler<PenWriteAcknowledgedEventArgs>? WriteAcknowledged;

    /// <summary>Raised when the library reports an error for the pen, after <see cref="PenManager.PenError"/>.</summary>
    public event EventHandler<PenErrorEventArgs>? Error;

    /// <summary>
    /// The pen's identifier as a number (an identifier, not a quantity: no unit); once the pen has
    /// left, the one it last had.
    /// </summary>
    /// <exception cref="QelException">The library could not give it; or the pen has left
    /// without its identifier ever being read.</exception>
    public ulong Id => m_direct.IsCurrent ? IdHere() : Elsewhere(() => Id);

    /// <summary>
    /// Whether the manager still tracks the pen: false once it has been removed or forgotten, when
    /// its handles have been released. Asks no library function.
    /// </summary>
    public bool IsTracked => m_direct.IsCurrent ? m_pen != 0 : Elsewhere(() => IsTracked);

    /// <summary>The pen's identifier as exactly 16 lowercase hexadecimal digits.</summary>
    public string IdText => Id.ToString("x16", CultureInfo.InvariantCulture);

    /// <summary>The name as the library gave it when the pen was announced or last reconnected. Asks no library function.</summary>
    public string Name => m_direct.IsCurrent ? NameHere() : Elsewhere(() => Name);

    /// <summary>Whether the pen is connected, as its last event said; false once it has left. Asks no library function.</summary>
    public bool IsConnected => m_direct.IsCurrent ? m_pen != 0 && NativeProxy.IsPenConnected(m_pen) : Elsewhere(() => IsConnected);

    /// <summary>
    /// The remaining battery capacity in percent of a full charge, as the pen reports it (not
    /// rounded); a byte, so a pen may report more than 100.
    /// </summary>
    public byte BatteryRemainingCapacity => Call(&NativeProxy.PenBatteryRemainingCapacity);

    /// <summary>
    /// The battery level, in the library's own unit, which the library does not document; passed on unchanged; not a percentage (that is <see cref="BatteryRemainingCapacity"/>).
    /// </summary>
    public ushort BatteryLevel => Call(&NativeProxy.PenBatteryLevel);

    /// <summary>The pen's total memory, in bytes.</summary>
    public uint TotalMemory => Call(&NativeProxy.PenTotalMemory);

    /// <summary>The part of the total memory that holds data, in bytes.</summary>
    public uint TotalDataMemory => Call(&NativeProxy.PenTotalDataMemory);

    /// <summary>The free stroke memory, in bytes.</summary>
    public uint StrokesMemoryFree => Call(&NativeProxy.PenStrokesMemoryFree);

    /// <summary>The used stroke memory, in bytes.</summary>
    public uint StrokesMemoryUsed => Call(&NativeProxy.PenStrokesMemoryUsed);

    /// <summary>The memory used by the pen's properties, in bytes.</summary>
    public uint PropertiesMemoryUsed => Call(&NativeProxy.PenPropertiesMemoryUsed);

    /// <summary>The firmware version: major number in the high byte, minor in the low one.</summary>
    public PenVersion FirmwareVersion => new(Call(&NativeProxy.PenFirmwareVersion));

    /// <summary>The version of the pen's board (PWA): major number in the high byte, minor in the low one.</summary>
    public PenVersion PwaVersion => new(Call(&NativeProxy.PenPwaVersion));

    /// <summary>The pressure threshold, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public byte PressureThreshold => Call(&NativeProxy.PenPressureThreshold);

    /// <summary>The pen's temperature, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public byte Temperature => Call(&NativeProxy.PenTemperature);

    /// <summary>
    /// The automatic power-off delay, in the library's own unit, which the library does not document; passed on unchanged (the same unit that
    /// <see cref="SetAutoPowerOffDelayAsync"/> takes).
    /// </summary>
    public ushort AutoPowerOffDelay => Call(&NativeProxy.PenAutoPowerOffDelay);

    /// <summary>
    /// Sets the automatic power-off delay, then waits 500 ms, the time the pen takes to apply it,
    /// without blocking: the calling thread goes on dispatching messages, and pen events arrive
    /// meanwhile.
    /// </summary>
    /// <param name="delay">The delay, in the library's own unit, which the library does not document: the unit
    /// that <see cref="AutoPowerOffDelay"/> reads back.</param>
    /// <param name="cancellationToken">Ends the wait: the task is cancelled. The delay, once set, stays
    /// set (the library has no call that takes it back), though the pen may not have applied it yet.
    /// Already cancelled, nothing is set.</param>
    /// <returns>A task that completes when the wait is over.</returns>
    /// <exception cref="QelException">The library refused the setting; thrown at once, with no wait
    /// (in the task, for a call made on the manager's pen thread).</exception>
    /// <exception cref="System.ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="System.InvalidOperationException">Called on a thread other than the manager's.</exception>
    public Task SetAutoPowerOffDelayAsync(ushort delay, CancellationToken cancellationToken = default)
    {
        if (m_manager.IsMarshalled)
        {
            return m_manager.OnPenThreadAsync(() => SetAutoPowerOffDelayAsync(delay, cancellationToken));
        }
        nint pen = Native();
        if (cancellationToken.IsCancellationRequested)
        {
            return Task.FromCanceled(cancellationToken);
        }
        try
        {
            NativeProxy.PenSetAutoPowerOffDelay(pen, delay);
        }
        catch (QelException failure) when (Refused(pen, failure))
        {
            throw; // never taken: see Refused
        }
        return PowerOffSettle.WaitAsync(m_manager.Clock, cancellationToken);
    }

    // A call of a member: on the manager's thread straight through with the native pen; elsewhere,
    // for a manager on a pen thread, made there and waited for. A getter is its entry's address,
    // so that the direct road calls the entry with no delegate and allocates nothing; the other
    // calls are static lambdas, whatever they need besides the pen coming as state. The
    // marshalled roads are methods of their own: a lambda that captures a parameter makes its
    // closure as the method is entered, whichever branch then runs.
    private TResult Call<TResult>(delegate*<nint, TResult> entry)
    {
        if (!m_direct.IsCurrent)
        {
            return CallElsewhere<TResult>((nint)entry);
        }
        nint pen = m_pen;
        if (pen == 0)
        {
            throw Left();
        }
        try
        {
            return entry(pen);
        }
        catch (QelException failure) when (Refused(pen, failure))
        {
            throw; // never taken: see Refused
        }
    }

    // The entry as a number, as a lambda cannot hold a function pointer.
    private TResult CallElsewhere<TResult>(nint entry) => Elsewhere(() => Call((delegate*<nint, TResult>)entry));

    // A member called where it does not go straight through: on the pen thread when the manager
    // has one and this is another thread, and refused otherwise (a released manager, a wrong thread).
    private TResult Elsewhere<TResult>(Func<TResult> member)
    {
        if (!m_manager.IsMarshalled)
        {
            m_manager.ThrowIfUnusable();
        }
        return m_manager.OnPenThread(member);
    }

    private TResult Call<TState, TResult>(TState state, Func<nint, TState, TResult> call)
    {
        if (m_manager.IsMarshalled)
        {
            return CallOnPenThread(state, call);
        }
        nint pen = Native();
        try
        {
            return call(pen, state);
        }
        catch (QelException failure) when (Refused(pen, failure))
        {
            throw; // never taken: see Refused
        }
    }

    private void Call<TState>(TState state, Action<nint, TState> call)
    {
        if (m_manager.IsMarshalled)
        {
            CallOnPenThread(state, call);
            return;
        }
        nint pen = Native();
        try
        {
            call(pen, state);
        }
        catch (QelException failure) when (Refused(pen, failure))
        {
            throw; // never taken: see Refused
        }
    }

    // A library that refuses the pen as removed tells what no event may: a pen removed while it
    // was disconnected need not be told of again. The manager then lets it leave at its next
    // dispatch, outside this call. Always false, so that the failure goes on as it was thrown.
    private bool Refused(nint pen, QelException failure) => m_manager.NoticeRefusal(this, pen, failure);

    private TResult CallOnPenThread<TState, TResult>(TState state, Func<nint, TState, TResult> call) =>
        m_manager.OnPenThread(() => Call(state, call));

    private void CallOnPenThread<TState>(TState state, Action<nint, TState> call) =>
        m_manager.OnPenThread(() => Call(state, call));

    // The native pen, once the manager has said that it may be used here; a pen that has left
    // is refused as the library refuses a removed pen.
    private nint Native()
    {
        if (!m_direct.IsCurrent)
        {
            m_manager.ThrowIfUnusable();
        }
        nint pen = m_pen;
        return pen != 0 ? pen : throw Left();
    }

    // A pen that has left is refused as the library refuses a removed pen.
    private QelException Left() => new((int)QelError.PenRemoved, null, true, m_id);

    // The members that answer also once the pen has left, on the manager's thread.
    private ulong IdHere() => m_pen != 0 ? NativeProxy.PenIdNumber(m_pen) : m_id ?? throw new QelException((int)QelError.PenRemoved, null, true, null);

    private string NameHere() => m_pen != 0 ? NativeProxy.PenName(m_pen) : m_leftName ?? string.Empty;

    internal bool BelongsTo(PenManager manager) => m_manager == manager;

    internal PenManager Manager => m_manager;

    /// <summary>
    /// The number that the native pen hands back with its events (<see cref="PenContexts"/>), 0
    /// while it has none; on the manager's thread, and read by <see cref="PenContexts.Find"/>.
    /// </summary>
    internal nint Context { get; set; }

    /// <summary>
    /// The arguments of this pen's events that carry nothing but the pen. They cannot change, so
    /// one object serves every such event, also for a handler that keeps it.
    /// </summary>
    internal PenEventArgs Arguments { get; }

    /// <summary>The native pen, 0 once it has left; on the manager's thread.</summary>
    internal nint Handle => m_pen;

    /// <summary>The identifier read when the pen was announced or last reconnected; null when it could not be.</summary>
    internal ulong? KnownId => m_id;

    /// <summary>The pen is the library's announcement <paramref name="pen"/> from now on.</summary>
    internal void Replace(nint pen, ulong? id)
    {
        m_pen = pen;
        m_id = id ?? m_id;
    }

    /// <summary>The pen has left, known as <paramref name="name"/>; its native pen is about to go.</summary>
    internal void Leave(string name)
    {
        m_leftName = name;
        m_pen = 0;
    }

    /// <summary>Whether anyone listens to the pen's own event of this kind.</summary>
    internal EventHandler<PenEventArgs>? DisconnectedHandlers => Disconnected;

    internal EventHandler<PenEventArgs>? ReconnectedHandlers => Reconnected;

    internal EventHandler<PenEventArgs>? RemovedHandlers => Removed;

    internal EventHandler<PenRawDataEventArgs>? RawDataHandlers => RawDataReceived;

    internal EventHandler<PenWriteAcknowledgedEventArgs>? WriteAcknowledgedHandlers => WriteAcknowledged;

    internal EventHandler<PenErrorEventArgs>? ErrorHandlers => Error;
}
