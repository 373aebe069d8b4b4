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
    internal static partial int QelNet_SetForwarders(delegate* unmanaged<int> onNewPen,
        delegate* unmanaged<int> onPenDisconnect, delegate* unmanaged<int> onPenReconnect);

    [LibraryImport(Library)]
    internal static partial int QelNet_SetContainedFailureForwarder(delegate* unmanaged<int, int, int, void> forwarder);

    [LibraryImport(Library)]
    internal static partial int QelNet_NotifierCreate(nint* notifier, int* created, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_NotifierDestroy(nint notifier, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_NotifierDelete(nint notifier, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ManagerCreate(nint notifier, nint* manager, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ManagerPopulate(nint manager, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ManagerDelete(nint manager, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ConnectedPens(nint manager, uint* count, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_FirstConnectedPen(nint manager, nint* pen, int* code);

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
    internal static partial int QelNet_ErrorDescription(int error, byte* buffer, uint size, uint* length);

    [LibraryImport(Library)]
    internal static partial int QelNet_DispatchPending(uint* dispatched, int* quit);

    [LibraryImport(Library)]
    internal static partial int QelNet_WaitMessage(uint timeoutMs, int* arrived);

    [LibraryImport(Library)]
    internal static partial int QelNet_TeardownWindowCreate(nint* window, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PostTeardown(nint window, nint manager, nint notifier, int* posted, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_ReleaseMustWait(int* mustPost);

    [LibraryImport(Library)]
    internal static partial int QelNet_ReleaseOrphanedTeardowns(uint* released);

    [LibraryImport(Library)]
    internal static partial int QelNet_TeardownWindowDestroy(nint window, int* code);
}
