using System;
using System.ComponentModel;
using System.Runtime.InteropServices;
using System.Runtime.Versioning;

namespace Tavrex.Pen.Interop;

/// <summary>
/// Loads a library by its full path as the system's guidance on DLL security says: its own
/// imports are looked for in its folder and the safe folders only (the application's, the
/// system folder, those added with AddDllDirectory), never in the current folder or along
/// PATH, as the loader's standard order would. The runtime's loading by path asks for the
/// standard order.
/// </summary>
[SupportedOSPlatform("windows")]
internal static partial class WindowsLoader
{
    private const uint SearchDllLoadDir = 0x100; // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
    private const uint SearchDefaultDirs = 0x1000; // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS

    /// <summary>The module handle of the library at <paramref name="path"/>, a fully qualified path.</summary>
    /// <exception cref="DllNotFoundException">The system could not load it.</exception>
    internal static nint Load(string path)
    {
        nint module = LoadLibraryExW(path, 0, SearchDllLoadDir | SearchDefaultDirs);
        if (module == 0)
        {
            string reason = new Win32Exception(Marshal.GetLastPInvokeError()).Message;
            throw new DllNotFoundException($"{path} could not be loaded: {reason}");
        }
        return module;
    }

    [LibraryImport("kernel32", SetLastError = true, StringMarshalling = StringMarshalling.Utf16)]
    [DefaultDllImportSearchPaths(DllImportSearchPath.System32)]
    private static partial nint LoadLibraryExW(string fileName, nint file, uint flags);
}
