using System;
using System.IO;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// Where the component may load the pen vendor's Qelcore library from. It is loaded once
/// per process, on the first use of <see cref="QelNet"/>, <see cref="PenManager"/> or the
/// simulation, and only by a fully qualified path, so that a library of that name in the
/// current folder (the folder of a document the user opened, say) is never run. It is
/// looked for in the application folder, in the folder of the component's native half,
/// in <see cref="VendorDirectory"/> when it is set, in the system folder on Windows, and
/// last, when <see cref="SearchSystemPath"/> allows it, in the absolute folders of the
/// system's search path. Set both before that first use.
/// </summary>
public static class QelcoreLibrary
{
    private static string? s_vendorDirectory;
    private static bool s_searchSystemPath;

    /// <summary>
    /// The folder that the pen vendor's software installed Qelcore in, as the application
    /// knows it (its own setting, its installer's record), or null (the default) for none.
    /// </summary>
    /// <exception cref="ArgumentException">The value is not a fully qualified path.</exception>
    /// <exception cref="InvalidOperationException">The library has already been loaded.</exception>
    public static string? VendorDirectory
    {
        get => s_vendorDirectory;
        set
        {
            // A relative folder would be taken from the current one, the very place not to look in.
            if (value is not null && !Path.IsPathFullyQualified(value))
            {
                throw new ArgumentException($"The vendor's folder must be a fully qualified path, not \"{value}\".",
                    nameof(value));
            }
            NativeLibraryLocator.BeforeLoad(() => s_vendorDirectory = value);
        }
    }

    /// <summary>
    /// Whether the folders of the system's search path are searched last: those of PATH on
    /// Windows, of LD_LIBRARY_PATH on Linux. Off by default, as whoever sets the environment
    /// chooses them. Even then only their fully qualified folders are searched: an empty or
    /// relative entry stands for the current folder.
    /// </summary>
    /// <exception cref="InvalidOperationException">The library has already been loaded.</exception>
    public static bool SearchSystemPath
    {
        get => s_searchSystemPath;
        set => NativeLibraryLocator.BeforeLoad(() => s_searchSystemPath = value);
    }
}
