using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// Finds the component's native half, QelcoreNative, where this assembly ships
/// it: beside the assembly (a project reference, a publish for one runtime) or
/// under runtimes/&lt;rid&gt;/native (a NuGet package in a portable build).
/// Before it, the vendor's Qelcore is loaded from the application folder, then
/// from the native half's own folder, then by name from the system's search
/// path, so that the native half binds to that one and a missing one is
/// reported by its own name. Everything else the native half needs is found
/// beside it by the system loader (on Linux through its $ORIGIN run path).
/// </summary>
internal static class NativeLibraryLocator
{
    private const string NativeHalf = "QelcoreNative";
    private const string Vendor = "Qelcore";

    private static readonly object s_lock = new();
    private static readonly HashSet<Assembly> s_registered = [];
    private static nint s_nativeHalf;
    private static nint s_vendor;

    /// <summary>Installs the resolver for the imports of <paramref name="assembly"/>; once per assembly.</summary>
    internal static void Register(Assembly assembly)
    {
        lock (s_lock)
        {
            if (s_registered.Add(assembly))
            {
                NativeLibrary.SetDllImportResolver(assembly, Resolve);
            }
        }
    }

    private static nint Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath)
    {
        if (libraryName != NativeHalf && libraryName != Vendor)
        {
            return 0; // not ours: the runtime's own probing applies
        }
        lock (s_lock)
        {
            if (s_nativeHalf == 0)
            {
                string? path = FindNativeHalf();
                if (path is null)
                {
                    return 0; // the runtime looks further, and names QelcoreNative if it fails
                }
                s_vendor = LoadVendor(Path.GetDirectoryName(path)!);
                s_nativeHalf = NativeLibrary.Load(path);
            }
            // The simulation drives the very Qelcore that the native half is bound to.
            return libraryName == NativeHalf ? s_nativeHalf : s_vendor;
        }
    }

    private static string? FindNativeHalf()
    {
        string rid = (OperatingSystem.IsWindows() ? "win-" : "linux-") +
            RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant();
        string? assemblyFolder = Path.GetDirectoryName(typeof(NativeLibraryLocator).Assembly.Location);
        foreach (string? folder in new[] { assemblyFolder, AppContext.BaseDirectory })
        {
            if (string.IsNullOrEmpty(folder))
            {
                continue; // an assembly loaded from memory or a single-file bundle has no folder
            }
            foreach (string candidate in new[] { folder, Path.Combine(folder, "runtimes", rid, "native") })
            {
                string path = Path.Combine(candidate, FileName(NativeHalf));
                if (File.Exists(path))
                {
                    return path;
                }
            }
        }
        return null;
    }

    private static nint LoadVendor(string nativeHalfFolder)
    {
        string file = FileName(Vendor);
        // In a build for one runtime the native half is in the application folder.
        string[] folders = new[] { AppContext.BaseDirectory, nativeHalfFolder }
            .Select(Path.TrimEndingDirectorySeparator).Distinct().ToArray();
        foreach (string folder in folders)
        {
            string path = Path.Combine(folder, file);
            if (File.Exists(path))
            {
                return NativeLibrary.Load(path);
            }
        }
        if (NativeLibrary.TryLoad(Vendor, typeof(NativeLibraryLocator).Assembly, null, out nint handle))
        {
            return handle;
        }
        throw new DllNotFoundException(
            $"The pen-access library {Vendor} was not found. QelcoreNet looked for {file} in {string.Join(" and in ", folders)}, " +
            "then on the system's library search path. Install the pen vendor's software, " +
            "or add the package QelcoreNet.Simulation to work with simulated pens.");
    }

    private static string FileName(string library) =>
        OperatingSystem.IsWindows() ? library + ".dll" : "lib" + library + ".so";
}
