using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

// The imports and proxies of the status rows of Net/PenEntries.h, of the shapes
// that rows have: a getter's proxy returns the row's value, a setter's returns
// nothing, and an indexed one takes the key before the value. A yes/no and an
// enum are the row's int.

internal static unsafe partial class NativeMethods
{
    [LibraryImport(Library)]
    internal static partial int QelNet_PenBatteryRange(nint pen, QelNetPenRange* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenPressureRange(nint pen, QelNetPenRange* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenIsBatteryChargerDetected(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenBatteryChargerType(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenIsBatteryRecharging(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetVibratingSystem(nint pen, int value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenIsVibratingSystemOn(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenDateTime(nint pen, ulong* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetTestMode(nint pen, int value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenIsInTestMode(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetVibratorState(nint pen, int value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenIsVibrating(nint pen, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetLedColor(nint pen, int key, int value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenLedColor(nint pen, int key, int* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetTipState(nint pen, int value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenPositioningStatistics(nint pen, QelNetPenPositioning* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenManufTestStatus(nint pen, QelNetPenTestStatus* value, int* code);
}

internal static unsafe partial class NativeProxy
{
    // A setter entry: (pen, value, out code) → status.
    private static void Put<T>(delegate*<nint, T, int*, int> entry, nint pen, T value)
        where T : unmanaged
    {
        int code = 0;
        Ensure(entry(pen, value, &code), code);
    }

    internal static QelNetPenRange PenBatteryRange(nint pen) =>
        Ask<nint, QelNetPenRange>(&NativeMethods.QelNet_PenBatteryRange, pen);

    internal static QelNetPenRange PenPressureRange(nint pen) =>
        Ask<nint, QelNetPenRange>(&NativeMethods.QelNet_PenPressureRange, pen);

    internal static int PenIsBatteryChargerDetected(nint pen) =>
        Ask<nint, int>(&NativeMethods.QelNet_PenIsBatteryChargerDetected, pen);

    internal static int PenBatteryChargerType(nint pen) =>
        Ask<nint, int>(&NativeMethods.QelNet_PenBatteryChargerType, pen);

    internal static int PenIsBatteryRecharging(nint pen) =>
        Ask<nint, int>(&NativeMethods.QelNet_PenIsBatteryRecharging, pen);

    internal static void PenSetVibratingSystem(nint pen, int value) =>
        Put(&NativeMethods.QelNet_PenSetVibratingSystem, pen, value);

    internal static int PenIsVibratingSystemOn(nint pen) =>
        Ask<nint, int>(&NativeMethods.QelNet_PenIsVibratingSystemOn, pen);

    internal static ulong PenDateTime(nint pen) => Ask<nint, ulong>(&NativeMethods.QelNet_PenDateTime, pen);

    internal static void PenSetTestMode(nint pen, int value) => Put(&NativeMethods.QelNet_PenSetTestMode, pen, value);

    internal static int PenIsInTestMode(nint pen) => Ask<nint, int>(&NativeMethods.QelNet_PenIsInTestMode, pen);

    internal static void PenSetVibratorState(nint pen, int value) =>
        Put(&NativeMethods.QelNet_PenSetVibratorState, pen, value);

    internal static int PenIsVibrating(nint pen) => Ask<nint, int>(&NativeMethods.QelNet_PenIsVibrating, pen);

    internal static void PenSetLedColor(nint pen, int key, int value)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenSetLedColor(pen, key, value, &code), code);
    }

    internal static int PenLedColor(nint pen, int key)
    {
        int value = 0;
        int code = 0;
        Ensure(NativeMethods.QelNet_PenLedColor(pen, key, &value, &code), code);
        return value;
    }

    internal static void PenSetTipState(nint pen, int value) => Put(&NativeMethods.QelNet_PenSetTipState, pen, value);

    internal static QelNetPenPositioning PenPositioningStatistics(nint pen) =>
        Ask<nint, QelNetPenPositioning>(&NativeMethods.QelNet_PenPositioningStatistics, pen);

    internal static QelNetPenTestStatus PenManufTestStatus(nint pen) =>
        Ask<nint, QelNetPenTestStatus>(&NativeMethods.QelNet_PenManufTestStatus, pen);
}
