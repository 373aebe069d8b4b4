using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The raw entries of the component's native half, named as in its C header.
/// Every entry returns a status kind (<see cref="NativeStatus"/>); none throws.
/// </summary>
internal static unsafe partial class NativeMethods
{
    internal const string Library = "QelcoreNative";

    // The resolver must be in place before the first entry is bound.
    static NativeMethods() => NativeLibraryLocator.Register(typeof(NativeMethods).Assembly);

    [LibraryImport(Library)]
    internal static partial int QelNet_SetForwarders(NativeForwarders* forwarders);

    [LibraryImport(Library)]
    internal static partial int QelNet_Create(out ComponentHandle component, int* code, int* releaseStatus,
        int* releaseCode);

    // Raw, for ComponentHandle.ReleaseHandle, and with 0 for the release of what ended threads left.
    [LibraryImport(Library)]
    internal static partial int QelNet_Release(nint component, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_SetPenEventForwarder(
        delegate* unmanaged<nint, nint, QelNetPenEventData*, int> forwarder);

    [LibraryImport(Library)]
    internal static partial int QelNet_CreateObserved(out ComponentHandle component, nint context, int* code,
        int* releaseStatus, int* releaseCode);

    // These six read what the component keeps (its list, a pen's connection and name) and
    // never call the library, take no lock and cannot call back, so they skip the switch to
    // and from preemptive mode, which costs more than their work. The pen entries (the rows
    // of Net/PenEntries.h) call the library, a device library that may wait on the device or
    // on its own thread: with the switch skipped, a thread waiting there would hold up every
    // garbage collection of the process, so they keep it, as do the entries that create,
    // release or describe (the library again), wait for or dispatch messages (handlers run
    // managed code), or run once per process (the forwarders).
    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_TrackedPens(ComponentHandle component, uint* count, int* code);

    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_TrackedPen(ComponentHandle component, uint index, nint* pen, int* code);

    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_IsPenConnected(nint pen, int* connected, int* code);

    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_GetPenName(nint pen, byte* buffer, uint size, uint* length);

    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_ConnectedPens(ComponentHandle component, uint* count, int* code);

    [LibraryImport(Library)]
    [SuppressGCTransition]
    internal static partial int QelNet_FirstConnectedPen(ComponentHandle component, nint* pen, int* code);

    // The pen entries, one per row of Net/PenEntries.h, with the row's types: a native
    // test (CodeMirrors) fails when a row has no import here or its types differ.
    [LibraryImport(Library)]
    internal static partial int QelNet_PenIdNumber(nint pen, ulong* number, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenBatteryRemainingCapacity(nint pen, byte* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenStrokesMemoryFree(nint pen, uint* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenStrokesMemoryUsed(nint pen, uint* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenAutoPowerOffDelay(nint pen, ushort* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetAutoPowerOffDelay(nint pen, ushort value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenTotalMemory(nint pen, uint* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenTotalDataMemory(nint pen, uint* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenFirmwareVersion(nint pen, ushort* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenPwaVersion(nint pen, ushort* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenBatteryLevel(nint pen, ushort* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenPropertiesMemoryUsed(nint pen, uint* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenPressureThreshold(nint pen, byte* value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenTemperature(nint pen, byte* value, int* code);

    // Hand-written beside the rows: it takes bytes.
    [LibraryImport(Library)]
    internal static partial int QelNet_PenWrite(nint pen, byte* data, uint size, uint bufferId, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ErrorDescription(int error, byte* buffer, uint size, uint* length);

    [LibraryImport(Library)]
    internal static partial int QelNet_DispatchPending(uint* dispatched, int* quit);

    [LibraryImport(Library)]
    internal static partial int QelNet_WaitMessage(uint timeoutMs, int* arrived);
}
