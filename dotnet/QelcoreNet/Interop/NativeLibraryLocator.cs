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
/// it (<see cref="NativeHalfFolders"/>): beside the assembly (a project reference,
/// a publish for one runtime) or under runtimes/&lt;rid&gt;/native (a NuGet package
/// in a portable build). Before it, the vendor's Qelcore is loaded from the first
/// of <see cref="VendorFolders"/> that holds it, so that the native half binds to
/// that one and a missing one is reported by its own name. Both by a fully
/// qualified path, never by bare name: the system's search would take a library
/// of that name from the current folder, where anyone who can leave a file beside
/// a document can put one. Everything else the native half needs is found beside
/// it by the system loader (on Linux through its $ORIGIN run path).
/// </summary>
internal static class NativeLibraryLocator
{
    private const string NativeHalf = "QelcoreNative";
    private const string Vendor = "Qelcore";

    private static readonly object s_lock = new();
    private static readonly HashSet<Assembly> s_registered = [];
    private static nint s_nativeHalf;
    private static nint s_vendor;
    private static string? s_vendorPath;

    /// <summary>The environment variable that lists the system's search path for libraries.</summary>
    private static string SearchPathVariable => OperatingSystem.IsWindows() ? "PATH" : "LD_LIBRARY_PATH";

    /// <summary>Installs the resolver for the imports of <paramref name="assembly"/>; once per assembly.</summary>
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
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
        return FullyQualifiedOnce(new[] { applicationFolder, nativeHalfFolder, vendorDirectory, systemFolder }
            .Concat((searchPath ?? "").Split(Path.PathSeparator)));
    }

    /// <summary>The error when <paramref name="file"/> is in none of <paramref name="folders"/>.</summary>
    internal static string NotFoundMessage(string file, IReadOnlyList<string> folders, bool searchedPath)
    {
        string path = searchedPath
            ? ""
            : $" The folders on {SearchPathVariable} were not searched: QelcoreLibrary.SearchSystemPath allows it.";
        return $"The pen-access library {Vendor} was not found. QelcoreNet looked for {file} {InFolders(folders)}, " +
            $"never in the current folder.{path} Install the pen vendor's software and name its folder in " +
            "QelcoreLibrary.VendorDirectory, or add the package QelcoreNet.Simulation to work with simulated pens.";
    }

    private static string InFolders(IReadOnlyList<string> folders) => folders.Count == 1
        ? "in " + folders[0]
        : "in " + string.Join(", in ", folders.Take(folders.Count - 1)) + " and in " + folders[^1];

    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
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
                string path = FindNativeHalf();
                s_vendor = LoadVendor(Path.GetDirectoryName(path)!);
                s_nativeHalf = LoadFullyQualified(path);
            }
            // The simulation drives the very Qelcore that the native half is bound to.
            return libraryName == NativeHalf ? s_nativeHalf : s_vendor;
        }
    }

    /// <summary>
    /// The folders that may hold the native half, in the order they are tried, each once: the
    /// assembly's and the application's, each with its runtimes/&lt;rid&gt;/native, then the
    /// folders of native libraries that the host lists (a single-file bundle's extraction
    /// folder); only fully qualified ones. An empty assembly folder (a single-file bundle,
    /// native AOT) is none.
    /// </summary>
    internal static IReadOnlyList<string> NativeHalfFolders(string? assemblyFolder, string applicationFolder,
        string rid, string? hostFolders)
    {
        IEnumerable<string> folders = new[] { assemblyFolder, applicationFolder }
            .Where(folder => !string.IsNullOrEmpty(folder))
            .SelectMany(folder => new[] { folder!, Path.Combine(folder!, "runtimes", rid, "native") })
            .Concat((hostFolders ?? "").Split(Path.PathSeparator));
        return FullyQualifiedOnce(folders);
    }

    private static List<string> FullyQualifiedOnce(IEnumerable<string?> folders) => folders
        .Where(folder => !string.IsNullOrEmpty(folder) && Path.IsPathFullyQualified(folder))
        .Select(folder => Path.TrimEndingDirectorySeparator(folder!))
        .Distinct(OperatingSystem.IsWindows() ? StringComparer.OrdinalIgnoreCase : StringComparer.Ordinal)
        .ToList();

    // Kept in the assembly, unlike SuppressMessage, for the analysis of an application's
    // native-AOT or single-file publish, which sees this code too.
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    [UnconditionalSuppressMessage("SingleFile", "IL3000:Avoid accessing Assembly file path when publishing as a single file",
        Justification = "An empty assembly location (a single-file bundle, native AOT) is taken as no folder, and the application's folder is searched.")]
    private static string FindNativeHalf()
    {
        string rid = (OperatingSystem.IsWindows() ? "win-" : "linux-") +
            RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant();
        IReadOnlyList<string> folders = NativeHalfFolders(
            Path.GetDirectoryName(typeof(NativeLibraryLocator).Assembly.Location), AppContext.BaseDirectory, rid,
            AppContext.GetData("NATIVE_DLL_SEARCH_DIRECTORIES") as string);
        string file = FileName(NativeHalf);
        // Not left to the runtime's search by name, which would take one from the current
        // folder wherever the environment's search path names it.
        return FirstHolding(folders, file) ?? throw new DllNotFoundException(
            $"The component's native half {NativeHalf} was not found. QelcoreNet looked for {file} {InFolders(folders)}, " +
            $"never in the current folder. It comes with the package QelcoreNet, in runtimes/{rid}/native.");
    }

    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    private static nint LoadVendor(string nativeHalfFolder)
    {
        string file = FileName(Vendor);
        bool searchPath = QelcoreLibrary.SearchSystemPath;
        IReadOnlyList<string> folders = VendorFolders(AppContext.BaseDirectory, nativeHalfFolder,
            QelcoreLibrary.VendorDirectory, OperatingSystem.IsWindows() ? Environment.SystemDirectory : null,
            searchPath ? Environment.GetEnvironmentVariable(SearchPathVariable) : null);
        string path = FirstHolding(folders, file) ??
            throw new DllNotFoundException(NotFoundMessage(file, folders, searchPath));
        nint handle = LoadFullyQualified(path);
        s_vendorPath = path;
        return handle;
    }

    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    private static string? FirstHolding(IReadOnlyList<string> folders, string file) =>
        folders.Select(folder => Path.Combine(folder, file)).FirstOrDefault(File.Exists);

    // On Linux a path with a slash is opened as it is, and the library's own imports are
    // found through its run path, LD_LIBRARY_PATH and the system's folders.
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    private static nint LoadFullyQualified(string path) =>
        OperatingSystem.IsWindows() ? WindowsLoader.Load(path) : NativeLibrary.Load(path);

    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    private static string FileName(string library) =>
        OperatingSystem.IsWindows() ? library + ".dll" : "lib" + library + ".so";
}
