using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Microsoft.Win32.SafeHandles;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// Recognises standard streams that were closed when the program started
/// (`&lt;&amp;-`, `&gt;&amp;-`). The runtime reuses the free descriptor for a file or
/// pipe of its own, marked close-on-exec, which an inherited stream never is:
/// reading it would wait forever and writing it would fail or go astray.
/// </summary>
internal static partial class StandardStreams
{
    public const int Input = 0;
    public const int Output = 1;
    public const int Error = 2;

    private const int GetDescriptorFlags = 1; // F_GETFD
    private const int CloseOnExec = 1;        // FD_CLOEXEC

    /// <summary>Whether descriptor <paramref name="descriptor"/> is not the stream this process was started with.</summary>
    public static bool WasClosedAtStart(int descriptor)
    {
        if (OperatingSystem.IsWindows())
        {
            return false;
        }
        int flags = GetFlags(descriptor, GetDescriptorFlags);
        return flags < 0 || (flags & CloseOnExec) != 0;
    }

    /// <summary>The terminal's width in columns; <see cref="StatusTable.DefaultWidth"/> when it does not say.</summary>
    public static int TerminalWidth()
    {
        try
        {
            return Console.WindowWidth > 0 ? Console.WindowWidth : StatusTable.DefaultWidth;
        }
        catch (IOException)
        {
            return StatusTable.DefaultWidth;
        }
    }

    /// <summary>Standard input, or an empty one when it was closed.</summary>
    public static TextReader OpenInput() => WasClosedAtStart(Input) ? TextReader.Null : Console.In;

    /// <summary>
    /// Standard output as a writer that reports every failed write; null when it was closed.
    /// The runtime's console stream takes a write into a pipe whose reader has gone (EPIPE)
    /// for a success, so a monitor piped into `head` would run on, printing into nothing:
    /// a stream over the same descriptor raises the error instead. Each write goes out at
    /// once, as the console's does, so rows appear as they happen.
    /// </summary>
    public static TextWriter? OpenOutput()
    {
        if (WasClosedAtStart(Output))
        {
            return null;
        }
        if (OperatingSystem.IsWindows())
        {
            return Console.Out;
        }
        var stream = new FileStream(new SafeFileHandle(Output, ownsHandle: false), FileAccess.Write, bufferSize: 0);
        return new StreamWriter(stream, new UTF8Encoding(encoderShouldEmitUTF8Identifier: false)) { AutoFlush = true };
    }

    // The C library is the system's own; nothing beside the application stands in for it.
    [LibraryImport("libc", EntryPoint = "fcntl")]
    [DefaultDllImportSearchPaths(DllImportSearchPath.System32)]
    private static partial int GetFlags(int descriptor, int command);
}
