using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

// The imports and proxies of the command rows of Net/PenEntries.h and of its production-test
// firmware setters, in the shapes of their kinds.
internal static unsafe partial class NativeMethods
{
    [LibraryImport(Library)]
    internal static partial int QelNet_PenReset(nint pen, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSynchronize(nint pen, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenClearMemory(nint pen, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenDfuDetach(nint pen, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenDfuAbort(nint pen, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenSetProductionTestFirmware(nint pen, ushort value, int* code);

    [LibraryImport(Library)]
    internal static partial int QelNet_PenEraseProductionTestFirmware(nint pen, ushort value, int* code);
}

internal static unsafe partial class NativeProxy
{
    internal static void PenReset(nint pen) => Command(&NativeMethods.QelNet_PenReset, pen);

    internal static void PenSynchronize(nint pen) => Command(&NativeMethods.QelNet_PenSynchronize, pen);

    internal static void PenClearMemory(nint pen) => Command(&NativeMethods.QelNet_PenClearMemory, pen);

    internal static void PenDfuDetach(nint pen) => Command(&NativeMethods.QelNet_PenDfuDetach, pen);

    internal static void PenDfuAbort(nint pen) => Command(&NativeMethods.QelNet_PenDfuAbort, pen);

    internal static void PenSetProductionTestFirmware(nint pen, ushort value)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenSetProductionTestFirmware(pen, value, &code), code);
    }

    internal static void PenEraseProductionTestFirmware(nint pen, ushort value)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenEraseProductionTestFirmware(pen, value, &code), code);
    }

    private static void Command(delegate*<nint, int*, int> entry, nint pen)
    {
        int code = 0;
        Ensure(entry(pen, &code), code);
    }
}
