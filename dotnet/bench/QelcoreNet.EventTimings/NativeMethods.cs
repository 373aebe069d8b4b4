using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Timings;

/// <summary>The entries of the native timing harness, named as in its C header.</summary>
internal static unsafe partial class NativeMethods
{
    private const string Library = "QelEventTimings";

    internal const int Reconnect = 0;
    internal const int Disconnect = 1;
    // QELTIMINGS_RAW_DATA: QELTIMINGS_RAW_DATA_SIZE (64) bytes, byte i being i, so they add up to this.
    internal const int RawData = 2;
    internal const long RawDataSum = 63 * 64 / 2;

    // The harness lies where the component's native half lies. It imports the
    // simulated library by name, so that library is loaded first, through the
    // component's own resolver.
    static NativeMethods()
    {
        _ = Simulation.SimulatedLibrary.OpenHandles;
        NativeLibrary.SetDllImportResolver(typeof(NativeMethods).Assembly, Resolve);
    }

    [LibraryImport(Library)]
    internal static partial int QelTimings_RawRoundTrip(uint count, uint inFlight, double* nanoseconds);

    [LibraryImport(Library)]
    internal static partial int QelTimings_PenEvents(ulong penId, int kind, uint count, uint inFlight,
        double* nanoseconds, double* libraryCalls);

    [LibraryImport(Library)]
    internal static partial int QelTimings_NativePenEvents(int kind, uint count, uint inFlight,
        double* nanoseconds, double* libraryCalls);

    [LibraryImport(Library)]
    internal static partial int QelTimings_OneThreadRoundTrip(uint count, double* nanoseconds);

    [LibraryImport(Library)]
    internal static partial int QelTimings_OneThreadPenEvents(ulong penId, int kind, uint count, double* nanoseconds,
        double* libraryCalls);

    [LibraryImport(Library)]
    internal static partial int QelTimings_OneThreadNativePenEvents(int kind, uint count, double* nanoseconds,
        double* libraryCalls);

    [LibraryImport(Library)]
    internal static partial int QelTimings_RawRoundTripThrough(uint count, uint inFlight, delegate* unmanaged<int> loop,
        double* nanoseconds);

    [LibraryImport(Library)]
    internal static partial int QelTimings_Floors(uint count, double* call, double* pingPong);

    /// <summary>The harness's own GetMessageA loop, for <see cref="QelTimings_RawRoundTripThrough"/>.</summary>
    internal static delegate* unmanaged<int> GetMessageLoop()
    {
        nint harness = NativeLibrary.Load(Library, typeof(NativeMethods).Assembly, null);
        return (delegate* unmanaged<int>)NativeLibrary.GetExport(harness, "QelTimings_GetMessageLoop");
    }

    /// <summary>Throws for a failed entry, naming it and its status.</summary>
    internal static void Check(int status, string entry)
    {
        if (status != 0)
        {
            throw new InvalidOperationException($"{entry} failed with status {status}");
        }
    }

    private static nint Resolve(string libraryName, System.Reflection.Assembly assembly, DllImportSearchPath? searchPath)
    {
        if (libraryName != Library)
        {
            return 0;
        }
        string file = OperatingSystem.IsWindows() ? Library + ".dll" : "lib" + Library + ".so";
        string rid = (OperatingSystem.IsWindows() ? "win-" : "linux-") +
            RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant();
        foreach (string folder in new[] { AppContext.BaseDirectory, Path.Combine(AppContext.BaseDirectory, "runtimes", rid, "native") })
        {
            string path = Path.Combine(folder, file);
            if (File.Exists(path))
            {
                return NativeLibrary.Load(path);
            }
        }
        return 0;
    }
}
