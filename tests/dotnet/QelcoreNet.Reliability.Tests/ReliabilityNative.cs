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

    /// <summary>The function whose call the armed n-th-call failure struck, or null.</summary>
    internal static string? FailedNthCall() => Marshal.PtrToStringUTF8(QelSim_FailedNthCall());
}
