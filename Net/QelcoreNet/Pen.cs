using System.Globalization;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// One pen that a <see cref="PenManager"/> tracks, from its announcement until the manager
/// is disposed, also while it is disconnected or after it has gone.
/// </summary>
/// <remarks>
/// <para>Every value is asked of the library at the call, in the library's own units: each
/// member names its unit where the library fixes one (percent, bytes, 100-nanosecond
/// intervals), and says so where the library leaves it undocumented. A pen
/// that is not connected, or has gone, makes the library refuse: the call throws
/// <see cref="QelException"/> with <see cref="QelError.NotConnected"/> or
/// <see cref="QelError.PenRemoved"/>. <see cref="Name"/> and <see cref="IsConnected"/> are
/// what the component last learnt, and never ask.</para>
/// <para>The thread rules are the manager's: every member on the thread that created it
/// (<see cref="System.InvalidOperationException"/> elsewhere), and none after the manager
/// has been disposed (<see cref="System.ObjectDisposedException"/>).</para>
/// </remarks>
public sealed partial class Pen
{
    private readonly PenManager m_manager;
    private readonly nint m_pen;

    internal Pen(PenManager manager, nint pen)
    {
        m_manager = manager;
        m_pen = pen;
    }

    /// <summary>The pen's identifier as a number (an identifier, not a quantity: no unit).</summary>
    public ulong Id => NativeProxy.PenIdNumber(Native());

    /// <summary>The pen's identifier as exactly 16 lowercase hexadecimal digits.</summary>
    public string IdText => Id.ToString("x16", CultureInfo.InvariantCulture);

    /// <summary>The name as the library gave it when the pen was announced or last reconnected. Asks no library function.</summary>
    public string Name => NativeProxy.PenName(Native());

    /// <summary>Whether the pen is connected, as its last event said. Asks no library function.</summary>
    public bool IsConnected => NativeProxy.IsPenConnected(Native());

    /// <summary>
    /// The remaining battery capacity in percent of a full charge, as the pen reports it (not
    /// rounded); a byte, so a pen may report more than 100.
    /// </summary>
    public byte BatteryRemainingCapacity => NativeProxy.PenBatteryRemainingCapacity(Native());

    /// <summary>
    /// The battery level, in the library's own unit, which the library does not document; passed on unchanged; not a percentage (that is <see cref="BatteryRemainingCapacity"/>).
    /// </summary>
    public ushort BatteryLevel => NativeProxy.PenBatteryLevel(Native());

    /// <summary>The pen's total memory, in bytes.</summary>
    public uint TotalMemory => NativeProxy.PenTotalMemory(Native());

    /// <summary>The part of the total memory that holds data, in bytes.</summary>
    public uint TotalDataMemory => NativeProxy.PenTotalDataMemory(Native());

    /// <summary>The free stroke memory, in bytes.</summary>
    public uint StrokesMemoryFree => NativeProxy.PenStrokesMemoryFree(Native());

    /// <summary>The used stroke memory, in bytes.</summary>
    public uint StrokesMemoryUsed => NativeProxy.PenStrokesMemoryUsed(Native());

    /// <summary>The memory used by the pen's properties, in bytes.</summary>
    public uint PropertiesMemoryUsed => NativeProxy.PenPropertiesMemoryUsed(Native());

    /// <summary>The firmware version: major number in the high byte, minor in the low one.</summary>
    public PenVersion FirmwareVersion => new(NativeProxy.PenFirmwareVersion(Native()));

    /// <summary>The version of the pen's board (PWA): major number in the high byte, minor in the low one.</summary>
    public PenVersion PwaVersion => new(NativeProxy.PenPwaVersion(Native()));

    /// <summary>The pressure threshold, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public byte PressureThreshold => NativeProxy.PenPressureThreshold(Native());

    /// <summary>The pen's temperature, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public byte Temperature => NativeProxy.PenTemperature(Native());

    /// <summary>
    /// The automatic power-off delay, in the library's own unit, which the library does not document; passed on unchanged (the same unit that
    /// <see cref="SetAutoPowerOffDelayAsync"/> takes).
    /// </summary>
    public ushort AutoPowerOffDelay => NativeProxy.PenAutoPowerOffDelay(Native());

    /// <summary>
    /// Sets the automatic power-off delay, then waits 500 ms, the time the pen takes to apply it,
    /// without blocking: the calling thread goes on dispatching messages, and pen events arrive
    /// meanwhile.
    /// </summary>
    /// <param name="delay">The delay, in the library's own unit, which the library does not document: the unit
    /// that <see cref="AutoPowerOffDelay"/> reads back.</param>
    /// <returns>A task that completes when the wait is over.</returns>
    /// <exception cref="QelException">The library refused the setting; thrown at once, with no wait.</exception>
    /// <exception cref="System.ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="System.InvalidOperationException">Called on a thread other than the manager's.</exception>
    public Task SetAutoPowerOffDelayAsync(ushort delay)
    {
        NativeProxy.PenSetAutoPowerOffDelay(Native(), delay);
        return PenManager.s_powerOffSettleAsync(QelNet.PowerOffSettleMilliseconds);
    }

    // The native pen, once the manager has said that it may be used here.
    private nint Native()
    {
        m_manager.ThrowIfUnusable();
        return m_pen;
    }
}
