using System;
using System.Globalization;
using System.Threading;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// Access to the digital pens that the Qelcore library announces: whether one is
/// connected, five values of the first connected pen, its automatic power-off
/// delay, and three handler fields called when a pen is announced, disconnects
/// or reconnects.
/// </summary>
/// <remarks>
/// <para>An instance belongs to the thread that creates it. QelPen events are
/// delivered while that thread dispatches window messages (its own loop, or
/// <see cref="MessageLoop"/>), and every query and the setter must be called on
/// that thread: from another thread they throw <see cref="InvalidOperationException"/>.
/// After <see cref="Dispose"/> they throw <see cref="ObjectDisposedException"/>.</para>
/// <para>The handler fields invoked for every pen event are those of the instance
/// whose construction began last (<see cref="m_ptrQelNet"/>), whichever instance
/// tracks the pen.</para>
/// <para>An exception thrown by a handler never unwinds into native code: it ends
/// the handling of that one event (handlers combined after the thrower are not
/// called for it; a new pen stays tracked) and is reported through
/// <see cref="MessageLoop.ContainedException"/>. So is a library failure while
/// an event is dispatched, such as a new pen that could not be set up (it is not
/// tracked) or a reconnected pen whose identifier could not be read again, with
/// the instance that tracks the pen as its sender (not the current instance) until
/// that instance is disposed.</para>
/// <para>Failures of the library leave the calls as <see cref="QelException"/>;
/// a window class that cannot be registered, or a hidden window that cannot be made, as
/// <see cref="System.ComponentModel.Win32Exception"/>; exhausted memory as
/// <see cref="OutOfMemoryException"/>.</para>
/// </remarks>
public class QelNet : IDisposable
{
    /// <summary>Invoked when a tracked pen reconnects; its connection state and data are already updated. Null at construction.</summary>
    public PenEventHandler? m_onPenReconnect;

    /// <summary>Invoked when a tracked pen disconnects; it already counts as not connected. Null at construction.</summary>
    public PenEventHandler? m_onPenDisconnect;

    /// <summary>Invoked when a newly announced pen has been tracked. Null at construction.</summary>
    public PenEventHandler? m_onNewPen;

    /// <summary>
    /// The current instance: the one whose construction began last, also when that
    /// construction failed or the instance was disposed. QelPen events invoke its
    /// handler fields. Null until the first construction.
    /// </summary>
    public static QelNet? m_ptrQelNet;

    private ComponentHandle? m_component;
    private readonly Thread m_creatingThread;
    // What the setter's settle wait is measured on: the system's clock, or a test's.
    private readonly TimeProvider m_clock;
    // Names this instance, to the forwarder of its component's contained failures, until Dispose.
    private readonly nint m_context;

    /// <summary>
    /// Creates the hidden notification window and the pen manager on the calling
    /// thread, and asks the library to announce the pens already present. Those
    /// announcements arrive when this thread next dispatches messages, so handlers
    /// assigned right after construction receive them.
    /// </summary>
    /// <exception cref="QelException">The library failed to open, register or populate the manager.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">The window class could not be registered, or the
    /// hidden window could not be made (without it no pen event could ever arrive).</exception>
    /// <exception cref="OutOfMemoryException">Memory ran out.</exception>
    /// <remarks>A construction that fails releases everything it had created before it throws. If that
    /// release fails too, the exception thrown is still the one that stopped the construction; the
    /// release's exception is in its <see cref="Exception.Data"/> under
    /// "Tavrex.Pen.QelNet.ReleaseFailure".</remarks>
    public QelNet()
        : this(TimeProvider.System)
    {
    }

    // As the public constructor, with the clock that the setter's settle wait is measured on.
    internal QelNet(TimeProvider clock)
    {
        m_onPenReconnect = null;
        m_onPenDisconnect = null;
        m_onNewPen = null;
        m_creatingThread = Thread.CurrentThread;
        m_clock = clock;
        m_ptrQelNet = this;
        // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
        ComponentForwarders.EnsureInstalled();
        m_context = ComponentOwners.Add(this);
        try
        {
            // Releases what it had made before it throws: the caller gets no instance to dispose of.
            m_component = NativeProxy.Create(m_context);
        }
        catch
        {
            ComponentOwners.Remove(m_context);
            throw;
        }
    }

    /// <summary>Releases the native side of an instance that was not disposed; see <see cref="Dispose"/>.</summary>
    ~QelNet()
    {
        // As in Dispose, for a derived class whose override does not call it.
        ComponentOwners.Remove(m_context);
        try
        {
            Dispose();
        }
        catch (Exception exception)
        {
            // An exception leaving a finaliser ends the process.
            MessageLoop.ReportContained(this, exception);
        }
    }

    /// <summary>Whether any pen that this instance tracks is connected. Asks no library function.</summary>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public bool IsConnected()
    {
        return NativeProxy.ConnectedPens(UsableComponent()) != 0;
    }

    /// <summary>
    /// Reads five values of the first connected pen, each asked of the library now.
    /// Each reference is written as soon as its value is known, in parameter order,
    /// so a failure part-way leaves the earlier ones written and the later ones as they were.
    /// </summary>
    /// <param name="penId">The pen's identifier as exactly 16 lowercase hexadecimal digits.</param>
    /// <param name="remainingBatteryCapacity">The remaining battery capacity in percent, capped at 100 and rounded to a multiple of ten (<see cref="Round10"/>).</param>
    /// <param name="freeStrokeMemory">The free stroke memory, in bytes.</param>
    /// <param name="usedStrokeMemory">The used stroke memory, in bytes.</param>
    /// <param name="autoPowerOff">The automatic power-off delay, in the library's own unit, which the library does not document.</param>
    /// <returns>True when a connected pen was found; false, with every reference unchanged, when none is.</returns>
    /// <exception cref="QelException">The library failed to give one of the values.</exception>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public bool GetFirstConnectedPenParams(ref string penId, ref long remainingBatteryCapacity,
        ref long freeStrokeMemory, ref long usedStrokeMemory, ref long autoPowerOff)
    {
        nint pen = NativeProxy.FirstConnectedPen(UsableComponent());
        if (pen == 0)
        {
            return false;
        }
        // Taken as signed so that a number with the top bit set shows its full pattern.
        penId = unchecked((long)NativeProxy.PenIdNumber(pen)).ToString("x16", CultureInfo.InvariantCulture);
        remainingBatteryCapacity = Round10(NativeProxy.PenBatteryRemainingCapacity(pen));
        freeStrokeMemory = NativeProxy.PenStrokesMemoryFree(pen);
        usedStrokeMemory = NativeProxy.PenStrokesMemoryUsed(pen);
        autoPowerOff = NativeProxy.PenAutoPowerOffDelay(pen);
        return true;
    }

    /// <summary>
    /// Sets the automatic power-off delay of the first connected pen and then waits
    /// 500 ms, during which this thread handles no pen event. Does nothing, at once,
    /// when no pen is connected.
    /// </summary>
    /// <param name="autoPowerOff">The delay, in the library's own unit, which the library does not document; its 16 bits
    /// are passed as unsigned, so -1 arrives as 65535.</param>
    /// <exception cref="QelException">The library refused the setting (no wait then).</exception>
    /// <exception cref="ObjectDisposedException">The instance has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the creating one.</exception>
    public void SetAutoPowerOffForFirstConnectedPen(short autoPowerOff)
    {
        nint pen = NativeProxy.FirstConnectedPen(UsableComponent());
        if (pen == 0)
        {
            return;
        }
        NativeProxy.PenSetAutoPowerOffDelay(pen, unchecked((ushort)autoPowerOff));
        PowerOffSettle.Wait(m_clock);
    }

    /// <summary>Rounds a battery percentage to the nearest multiple of ten, halves upwards, capped at 100.</summary>
    /// <param name="val">The percentage as the pen reports it.</param>
    /// <returns>0, 10, ..., 100.</returns>
    public byte Round10(byte val)
    {
        if (val >= 100)
        {
            return 100;
        }
        if (val == 0)
        {
            return 0;
        }
        int tens = val / 10;
        int rest = val % 10;
        return (byte)((rest >= 5 ? tens + 1 : tens) * 10);
    }

    /// <summary>
    /// Releases the pens, the manager and the hidden window. A second call, and the
    /// finaliser after a call, release nothing more of this instance. Does not suppress
    /// finalisation and leaves <see cref="m_ptrQelNet"/> as it is.
    /// </summary>
    /// <remarks>
    /// <para>On the creating thread (also from inside a pen event handler) the native
    /// objects are released at once; pending notifications of other objects may then
    /// be dispatched, so handlers can run inside this call. The one exception is a
    /// handler that runs while the component is discarding the notifications of an
    /// object that leaves (a pen whose set-up failed, say): the objects below that
    /// handler are still in use, so the release is handed to the creating thread's
    /// next dispatch of messages, as from another thread.</para>
    /// <para>On any other thread, the finaliser's included, the release is handed to
    /// the creating thread, which performs it when it next dispatches messages; the
    /// instance counts as disposed at once. When the creating thread has ended, the
    /// release happens at once on the calling thread.</para>
    /// <para>A creating thread that ends without dispatching messages performs, as it
    /// ends, the releases handed to it, and closes what its queue still held for its
    /// instances. Should a release be handed over too late for that, every call of this
    /// method, on any instance and any thread (a second call and the finaliser's
    /// included), and every construction, first release what ended threads left.</para>
    /// <para>A library failure while deleting the manager leaves this call as
    /// <see cref="QelException"/> after the window has been released too; the manager
    /// is never deleted a second time.</para>
    /// <para>An instance that is collected without a call of this method reaching the
    /// release (a derived class's override that does not call it, say) is still released
    /// by its native handle's finaliser, as from another thread.</para>
    /// </remarks>
    public virtual void Dispose()
    {
        // Claimed before anything can fail, so no later call releases the same component.
        ComponentHandle? component = Interlocked.Exchange(ref m_component, null);
        if (component is null)
        {
            NativeProxy.ReleaseLeftByEndedThreads();
            return;
        }
        // A disposed instance is never a sender, also while a release handed to the creating
        // thread still dispatches to its component.
        ComponentOwners.Remove(m_context);
        component.Release();
    }

    private ComponentHandle UsableComponent()
    {
        ComponentHandle? component = m_component;
        ObjectDisposedException.ThrowIf(component is null, this);
        if (Thread.CurrentThread != m_creatingThread)
        {
            throw new InvalidOperationException(
                "A QelNet instance is used on the thread that created it, where its pen events are dispatched.");
        }
        return component;
    }
}
