using System;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

// The pen's remaining status values and settings, each asked of or given to the
// library at the call, with the thread rules and failures of every member.
public sealed unsafe partial class QelPen
{
    // The latest FILETIME that a DateTime can hold.
    private static readonly ulong s_latestFileTime = (ulong)DateTime.MaxValue.ToFileTimeUtc();

    /// <summary>The battery's range of values, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public PenValueRange BatteryRange => ToRange(Call(&NativeProxy.PenBatteryRange));

    /// <summary>The pressure's range of values, in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public PenValueRange PressureRange => ToRange(Call(&NativeProxy.PenPressureRange));

    /// <summary>Whether the pen detects a battery charger.</summary>
    public bool IsBatteryChargerDetected => Call(&NativeProxy.PenIsBatteryChargerDetected);

    /// <summary>The kind of battery charger; a byte code without a name comes through as its number.</summary>
    public BatteryChargerType BatteryChargerType => (BatteryChargerType)Call(&NativeProxy.PenBatteryChargerType);

    /// <summary>Whether the battery is recharging.</summary>
    public bool IsBatteryRecharging => Call(&NativeProxy.PenIsBatteryRecharging);

    /// <summary>Whether the vibrating system is on; setting it switches it on or off.</summary>
    public bool IsVibratingSystemOn
    {
        get => Call(&NativeProxy.PenIsVibratingSystemOn);
        set => Call(value, static (pen, on) => NativeProxy.PenSetVibratingSystem(pen, on));
    }

    /// <summary>Whether the pen is in test mode; setting it enters or leaves test mode.</summary>
    public bool IsInTestMode
    {
        get => Call(&NativeProxy.PenIsInTestMode);
        set => Call(value, static (pen, on) => NativeProxy.PenSetTestMode(pen, on));
    }

    /// <summary>Whether the vibrator is vibrating; setting it starts or stops it.</summary>
    public bool IsVibrating
    {
        get => Call(&NativeProxy.PenIsVibrating);
        set => Call(value, static (pen, on) => NativeProxy.PenSetVibratorState(pen, on));
    }

    /// <summary>
    /// The pen's clock as the library gives it: all 64 bits of its Windows FILETIME encoding,
    /// 100-nanosecond intervals since 1601-01-01 UTC. <see cref="DateTimeUtc"/> is the same as a
    /// <see cref="DateTime"/>.
    /// </summary>
    public ulong DateTimeFileTime => Call(&NativeProxy.PenDateTime);

    /// <summary>
    /// The pen's clock as a UTC <see cref="DateTime"/>, read from the library's FILETIME encoding
    /// (<see cref="DateTimeFileTime"/>). A clock past the latest time that a <see cref="DateTime"/>
    /// holds gives <see cref="DateTime.MaxValue"/> (as UTC); its value is still in
    /// <see cref="DateTimeFileTime"/>.
    /// </summary>
    public DateTime DateTimeUtc
    {
        get
        {
            ulong fileTime = DateTimeFileTime;
            return fileTime > s_latestFileTime
                ? DateTime.SpecifyKind(DateTime.MaxValue, DateTimeKind.Utc)
                : DateTime.FromFileTimeUtc((long)fileTime);
        }
    }

    /// <summary>The pen's positioning statistics, the library's four values, each in the library's own unit, which the library does not document; passed on unchanged.</summary>
    public PenPositioningStatistics PositioningStatistics
    {
        get
        {
            QelNetPenPositioning statistics = Call(&NativeProxy.PenPositioningStatistics);
            return new PenPositioningStatistics(statistics.Value1, statistics.Value2, statistics.Value3,
                statistics.Value4);
        }
    }

    /// <summary>The pen's manufacturing test status: a status byte and a flag, codes rather than quantities.</summary>
    public PenTestStatus ManufacturingTestStatus
    {
        get
        {
            QelNetPenTestStatus status = Call(&NativeProxy.PenManufTestStatus);
            return new PenTestStatus(status.Status, status.Flag);
        }
    }

    /// <summary>The colour of one of the pen's LEDs.</summary>
    /// <param name="led">The LED; the library takes the low byte of its number.</param>
    /// <returns>The colour; a byte code without a name comes through as its number.</returns>
    /// <exception cref="QelException">The library refused.</exception>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the manager's.</exception>
    public PenLedColor GetLedColor(PenLed led) =>
        (PenLedColor)Call((int)led, static (pen, number) => NativeProxy.PenLedColor(pen, number));

    /// <summary>Sets the colour of one of the pen's LEDs.</summary>
    /// <param name="led">The LED; the library takes the low byte of its number.</param>
    /// <param name="color">The colour; the library takes the low byte of its number.</param>
    /// <exception cref="QelException">The library refused.</exception>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the manager's.</exception>
    public void SetLedColor(PenLed led, PenLedColor color) =>
        Call(((int)led, (int)color), static (pen, setting) => NativeProxy.PenSetLedColor(pen, setting.Item1, setting.Item2));

    /// <summary>Sets the pen's tip state, which cannot be read back.</summary>
    /// <param name="writingDown">Whether the tip is writing down.</param>
    /// <exception cref="QelException">The library refused.</exception>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="InvalidOperationException">Called on a thread other than the manager's.</exception>
    public void SetTipState(bool writingDown) =>
        Call(writingDown, static (pen, down) => NativeProxy.PenSetTipState(pen, down));

    private static PenValueRange ToRange(QelNetPenRange range) => new(range.Min, range.Max);
}
