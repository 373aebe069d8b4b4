using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The raw entries of the component's native half, named as in its C header.
/// Every entry returns a status kind (<see cref="NativeStatus"/>); none throws.
/// The pen entries of the row list native/component/PenEntries.h are generated from it
/// (QelcoreNet.Generators); the others are written here.
/// </summary>
internal static unsafe partial class NativeMethods
{
    internal const string Library = "QelcoreNative";

    // The resolver must be in place before the first entry is bound.
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    static NativeMethods() => NativeLibraryLocator.Register(typeof(NativeMethods).Assembly);

    // Each import states its search path, the safe folders only, never the current folder
    // or PATH, as the analyzers ask of every import; the resolver binds the library itself
    // by its full path, or reports it missing, so the system's search is never reached.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_SetForwarders(NativeForwarders* forwarders, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_Create(out ComponentHandle component, nint context, int* code,
        int* releaseStatus, int* releaseCode);

    // Raw, for ComponentHandle.ReleaseHandle, and with 0 for the release of what ended threads left.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_Release(nint component, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_SetPenEventForwarder(
        delegate* unmanaged<nint, nint, nint, QelNetPenEventData*, int> forwarder, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_CreateObserved(out ComponentHandle component, nint context, int* code,
        int* releaseStatus, int* releaseCode);

    // Releasing a pen dispatches the notifications queued for others: handlers run.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_ForgetPen(ComponentHandle component, nint pen, int* code);

    // Only stores the number on the pen: no library call, no lock, no callback, so it skips the
    // switch to and from preemptive mode as the four below do.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    [SuppressGCTransition]
    internal static partial int QelNet_PenSetContext(nint pen, nint penContext, int* code);

    // These four read what the component keeps (its connected pens, a pen's connection and name) and
    // never call the library, take no lock and cannot call back, so they skip the switch to
    // and from preemptive mode, which costs more than their work. The pen entries (the
    // generated rows of native/component/PenEntries.h, and the write) call the library, a device library
    // that may wait on the device or on its own thread: with the switch skipped, a thread
    // waiting there would hold up every garbage collection of the process, so they keep it,
    // as do the entries that create, release or describe (the library again), wait for or
    // dispatch messages (handlers run managed code), or run once per process (the forwarders).
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    [SuppressGCTransition]
    internal static partial int QelNet_PenIsConnected(nint pen, NativeBool* connected, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    [SuppressGCTransition]
    internal static partial int QelNet_PenName(nint pen, byte* buffer, uint size, uint* length, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    [SuppressGCTransition]
    internal static partial int QelNet_ConnectedPens(ComponentHandle component, uint* count, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    [SuppressGCTransition]
    internal static partial int QelNet_FirstConnectedPen(ComponentHandle component, nint* pen, int* code);

    // Hand-written beside the rows: it takes bytes.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_PenWrite(nint pen, byte* data, uint size, uint bufferId, int* code);

    // Requests, images and the firmware download: written by hand beside the rows, as they
    // carry bytes or objects that the caller owns.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_RequestCreate(uint dataSize, out RequestHandle request, int* code);

    // Raw, for RequestHandle.ReleaseHandle.
    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_RequestRelease(nint request, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_PenRequest(nint pen, RequestHandle request, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_PenGetImage(nint pen, ushort offset, ushort size, out RequestHandle image,
        int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_PenDfuDownload(nint pen, byte* data, uint size, uint address, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_SetResumeForwarder(delegate* unmanaged<nint, void> forwarder, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_PostResume(ComponentHandle component, nint context, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_SetContextForwarder(delegate* unmanaged<nint, void> forwarder, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_ContextWindowCreate(nint* window, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_ContextWindowPost(nint window, nint context, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_ContextWindowDestroy(nint window, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_ErrorDescription(int error, byte* buffer, uint size, uint* length, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_DispatchPending(uint* dispatched, NativeBool* quit, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_WaitMessage(uint timeoutMs, NativeBool* arrived, int* code);

    [LibraryImport(Library)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]
    internal static partial int QelNet_GetAndDispatchOne(uint* dispatched, NativeBool* quit, int* code);
}
