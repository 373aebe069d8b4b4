using System;
using System.Collections.Concurrent;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// Finds the native libraries where this assembly ships them: beside the
/// assembly (a project reference or a self-contained copy) or under
/// runtimes/&lt;rid&gt;/native (a NuGet package), relative to the assembly or
/// to the application. A library's own dependencies are loaded first from the
/// same folder, so that the system loader finds them there whatever search path
/// the library was linked with.
/// </summary>
internal static class NativeLibraryLocator
{
    // Load order: every library after the ones it depends on.
    private static readonly string[] s_dependencyOrder = ["Win32Msg", "Qelcore", "QelcoreNative"];

    private static readonly ConcurrentDictionary<string, nint> s_loaded = new();
    private static readonly ConcurrentDictionary<Assembly, bool> s_registered = new();

    /// <summary>Installs the resolver for the imports of <paramref name="assembly"/>; once per assembly.</summary>
    internal static void Register(Assembly assembly)
    {
        if (s_registered.TryAdd(assembly, true))
        {
            NativeLibrary.SetDllImportResolver(assembly, Resolve);
        }
    }

    private static nint Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath)
    {
        int index = Array.IndexOf(s_dependencyOrder, libraryName);
        if (index < 0)
        {
            return 0; // not ours: the runtime's own probing applies
        }
        foreach (string folder in CandidateFolders())
        {
            if (TryLoadFrom(folder, index, out nint handle))
            {
                return handle;
            }
        }
        return 0;
    }

    private static bool TryLoadFrom(string folder, int index, out nint handle)
    {
        handle = 0;
        string? path = FindFile(folder, s_dependencyOrder[index]);
        if (path is null)
        {
            return false;
        }
        for (int i = 0; i < index; i++)
        {
            string? dependency = FindFile(folder, s_dependencyOrder[i]);
            if (dependency is not null)
            {
                Load(dependency);
            }
        }
        handle = Load(path);
        return true;
    }

    private static nint Load(string path) => s_loaded.GetOrAdd(path, static p => NativeLibrary.Load(p));

    private static string? FindFile(string folder, string name)
    {
        foreach (string file in FileNames(name))
        {
            string path = Path.Combine(folder, file);
            if (File.Exists(path))
            {
                return path;
            }
        }
        return null;
    }

    private static string[] FileNames(string name)
    {
        if (OperatingSystem.IsWindows())
        {
            return [name + ".dll", "lib" + name + ".dll"];
        }
        if (OperatingSystem.IsMacOS())
        {
            return ["lib" + name + ".dylib"];
        }
        return ["lib" + name + ".so"];
    }

    private static string[] CandidateFolders()
    {
        string rid = RuntimeIdentifier();
        string? assemblyFolder = Path.GetDirectoryName(typeof(NativeLibraryLocator).Assembly.Location);
        string appFolder = AppContext.BaseDirectory;
        return string.IsNullOrEmpty(assemblyFolder)
            ? [appFolder, Path.Combine(appFolder, "runtimes", rid, "native")]
            :
            [
                assemblyFolder,
                Path.Combine(assemblyFolder, "runtimes", rid, "native"),
                appFolder,
                Path.Combine(appFolder, "runtimes", rid, "native"),
            ];
    }

    private static string RuntimeIdentifier()
    {
        string os = OperatingSystem.IsWindows() ? "win" : OperatingSystem.IsMacOS() ? "osx" : "linux";
        string arch = RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant();
        return os + "-" + arch;
    }
}
