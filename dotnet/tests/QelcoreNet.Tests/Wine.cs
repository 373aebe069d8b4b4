using System;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Tests;

/// <summary>Whether the tests run on Wine rather than on Windows itself.</summary>
public static class Wine
{
    /// <summary>True under Wine, whose system library has an export that Windows lacks.</summary>
    public static bool IsHost { get; } = OperatingSystem.IsWindows()
        && NativeLibrary.TryLoad("ntdll", out nint ntdll) && NativeLibrary.TryGetExport(ntdll, "wine_get_version", out _);
}
