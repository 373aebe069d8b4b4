using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// Finds the component's native half, QelcoreNative, where this assembly ships
/// it: beside the assembly (a project reference, a publish for one runtime) or
/// under runtimes/&lt;rid&gt;/native (a NuGet package in a portable build).
/// Before it, the vendor's Qelcore is loaded by a fully qualified path from the
/// first of <see cref="VendorFolders"/> that holds it, so that the native half
/// binds to that one and a missing one is reported by its own name. Never by
/// bare name: the system's search would take one from the current folder, where
/// anyone who can leave a file beside a document can put a library of that name.
/// Everything else the native half needs is found beside it by the system loader
/// (on Linux through its $ORIGIN run path).
/// </summary>
internal static class NativeLibraryLocator
{
    private const string NativeHalf = "QelcoreNative";
    private const string Vendor = "Qelcore";

    // A loaded library's own imports are looked for beside it and in the safe folders (on
    // Windows; elsewhere a fully qualified path needs no flags), not in the current folder.
    private const DllImportSearchPath ImportsOfLoaded =
        DllImportSearchPath.UseDllDirectoryForDependencies | DllImportSearchPath.SafeDirectories;

    private static readonly object s_lock = new();
    private static readonly HashSet<Assembly> s_registered = [];
    private static nint s_nativeHalf;
    private static nint s_vendor;
    private static string? s_vendorPath;

    /// <summary>The environment variable that lists the system's search path for libraries.</summary>
    internal static string SearchPathVariable => OperatingSystem.IsWindows() ? "PATH" : "LD_LIBRARY_PATH";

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

    /// <summary>Applies a change of where the vendor's library is looked for, unless it has been loaded.</summary>
    /// <exception cref="InvalidOperationException">The library has been loaded.</exception>
    internal static void BeforeLoad(Action change)
    {
        lock (s_lock)
        {
            if (s_vendor != 0)
            {
                throw new InvalidOperationException(
                    $"The pen-access library {Vendor} has already been loaded, from {s_vendorPath}: " +
                    "say where it is looked for before the first use of the component.");
            }
            change();
        }
    }

    /// <summary>
    /// The folders that may hold the vendor's library, in the order they are tried, each once
    /// and each fully qualified: the application's, the native half's, the vendor's when the
    /// application names it, the system folder where there is one, then the entries of the
    /// search path when it may be searched. An empty or relative entry is dropped, as it
    /// stands for the current folder.
    /// </summary>
    internal static IReadOnlyList<string> VendorFolders(string applicationFolder, string nativeHalfFolder,
        string? vendorDirectory, string? systemFolder, string? searchPath)
    {
        IEnumerable<string?> folders = new[] { applicationFolder, nativeHalfFolder, vendorDirectory, systemFolder }
            .Concat((searchPath ?? "").Split(Path.PathSeparator));
        return folders
            .Where(folder => !string.IsNullOrEmpty(folder) && Path.IsPathFullyQualified(folder))
            .Select(folder => Path.TrimEndingDirectorySeparator(folder!))
            .Distinct(OperatingSystem.IsWindows() ? StringComparer.OrdinalIgnoreCase : StringComparer.Ordinal)
            .ToList();
    }

    /// <summary>The error when <paramref name="file"/> is in none of <paramref name="folders"/>.</summary>
    internal static string NotFoundMessage(string file, IReadOnlyList<string> folders, bool searchedPath)
    {
        string places = folders.Count == 1
            ? folders[0]
            : string.Join(", in ", folders.Take(folders.Count - 1)) + " and in " + folders[^1];
        string path = searchedPath
            ? ""
            : $" The folders on {SearchPathVariable} were not searched: QelcoreLibrary.SearchSystemPath allows it.";
        return $"The pen-access library {Vendor} was not found. QelcoreNet looked for {file} in {places}, " +
            $"never in the current folder.{path} Install the pen vendor's software and name its folder in " +
            "QelcoreLibrary.VendorDirectory, or add the package QelcoreNet.Simulation to work with simulated pens.";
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
                    // The runtime looks further, in the imports' safe folders only, and names
                    // QelcoreNative if it fails.
                    return 0;
                }
                s_vendor = LoadVendor(Path.GetDirectoryName(path)!);
                s_nativeHalf = NativeLibrary.Load(path, typeof(NativeLibraryLocator).Assembly, ImportsOfLoaded);
            }
            // The simulation drives the very Qelcore that the native half is bound to.
            return libraryName == NativeHalf ? s_nativeHalf : s_vendor;
        }
    }

    // Kept in the assembly, unlike SuppressMessage, for the analysis of an application's
    // native-AOT or single-file publish, which sees this code too.
    [UnconditionalSuppressMessage("SingleFile", "IL3000:Avoid accessing Assembly file path when publishing as a single file",
        Justification = "An empty assembly location (a single-file bundle, native AOT) is taken as no folder, and the application's folder is searched.")]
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
        bool searchPath = QelcoreLibrary.SearchSystemPath;
        IReadOnlyList<string> folders = VendorFolders(AppContext.BaseDirectory, nativeHalfFolder,
            QelcoreLibrary.VendorDirectory, OperatingSystem.IsWindows() ? Environment.SystemDirectory : null,
            searchPath ? Environment.GetEnvironmentVariable(SearchPathVariable) : null);
        foreach (string folder in folders)
        {
            string path = Path.Combine(folder, file);
            if (File.Exists(path))
            {
                nint handle = NativeLibrary.Load(path, typeof(NativeLibraryLocator).Assembly, ImportsOfLoaded);
                s_vendorPath = path;
                return handle;
            }
        }
        throw new DllNotFoundException(NotFoundMessage(file, folders, searchPath));
    }

    private static string FileName(string library) =>
        OperatingSystem.IsWindows() ? library + ".dll" : "lib" + library + ".so";
}
