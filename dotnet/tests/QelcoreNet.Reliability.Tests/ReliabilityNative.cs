using System;
using System.Runtime.InteropServices;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>Control functions of the simulated library that the simulation classes do not wrap.</summary>
internal static partial class ReliabilityNative
{
    private const string Library = "Qelcore";

    static ReliabilityNative() => NativeLibraryLocator.Register(typeof(ReliabilityNative).Assembly);

    [LibraryImport(Library)]
    private static partial nint QelSim_FailedNthCall();

    [LibraryImport(Library)]
    internal static partial int QelSim_ManagerEvent(uint code, uint param1, uint param2);

    // glibc's count of the bytes its heap has handed out, in use now.
    [StructLayout(LayoutKind.Sequential)]
    private struct MallInfo2
    {
        public nuint Arena, Ordblks, Smblks, Hblks, Hblkhd, Usmblks, Fsmblks, Uordblks, Fordblks, Keepcost;
    }

    [LibraryImport("libc", EntryPoint = "mallinfo2")]
    private static partial MallInfo2 MallInfo();

    /// <summary>The native heap in use, in bytes: of glibc's allocator, null elsewhere.</summary>
    internal static long? NativeHeapInUse()
    {
        if (!OperatingSystem.IsLinux())
        {
            return null;
        }
        MallInfo2 info = MallInfo();
        return (long)(info.Uordblks + info.Hblkhd);
    }

    /// <summary>The function whose call the armed n-th-call failure struck, or null.</summary>
    internal static string? FailedNthCall() => Marshal.PtrToStringUTF8(QelSim_FailedNthCall());
}
