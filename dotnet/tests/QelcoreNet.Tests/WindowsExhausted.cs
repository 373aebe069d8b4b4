using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Windows of the calling thread, made until the messaging layer refuses one more,
/// so that the next window anyone asks for is refused too; all destroyed on disposal.
/// They are of the component's teardown class, which exists once a component was made.
/// On Windows the layer is the system's own, whose limit is a quota of window
/// handles (per process, or under Wine for every process of the session).
/// </summary>
internal sealed class WindowsExhausted : IDisposable
{
    // The messaging layer that the simulated library and the component use.
    private const string Messaging = "Win32Msg";
    private const int BeyondAnyLimit = 1 << 18;

    private readonly List<nint> m_windows = new();

    static WindowsExhausted() => NativeLibraryLocator.Register(typeof(WindowsExhausted).Assembly);

    public WindowsExhausted()
    {
        nint instance = OperatingSystem.IsWindows() ? WindowsApi.GetModuleHandleA("QelcoreNative") : GetModuleHandleA("QelcoreNative");
        while (m_windows.Count < BeyondAnyLimit)
        {
            nint window = MakeWindow(instance);
            if (window == 0)
            {
                Error = OperatingSystem.IsWindows() ? Marshal.GetLastPInvokeError() : (int)GetLastError();
                return;
            }
            m_windows.Add(window);
        }
    }

    private static nint MakeWindow(nint instance)
    {
        const string className = "Tavrex::QelNet::Teardown";
        const uint popup = 0x80000000u;
        return OperatingSystem.IsWindows()
            ? WindowsApi.CreateWindowExA(0, className, null, popup, 0, 0, 0, 0, 0, 0, instance, 0)
            : CreateWindowExA(0, className, null, popup, 0, 0, 0, 0, 0, 0, instance, 0);
    }

    /// <summary>The refusal's Windows error; 0 when every window asked for was made.</summary>
    public int Error { get; }

    public void Dispose()
    {
        foreach (nint window in m_windows)
        {
            _ = OperatingSystem.IsWindows() ? WindowsApi.DestroyWindow(window) : DestroyWindow(window);
        }
        m_windows.Clear();
    }

    [DllImport(Messaging, CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
    private static extern nint GetModuleHandleA(string name);

    [DllImport(Messaging, CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
    private static extern nint CreateWindowExA(uint exStyle, string className, string? windowName, uint style,
        int x, int y, int width, int height, nint parent, nint menu, nint instance, nint parameter);

    [DllImport(Messaging)]
    private static extern int DestroyWindow(nint window);

    [DllImport(Messaging)]
    private static extern uint GetLastError();

    // The system's own functions; their error is kept by the runtime, as its own
    // calls in between may change the thread's.
    private static class WindowsApi
    {
        [DllImport("kernel32", CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        internal static extern nint GetModuleHandleA(string name);

        [DllImport("user32", CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, SetLastError = true)]
        internal static extern nint CreateWindowExA(uint exStyle, string className, string? windowName, uint style,
            int x, int y, int width, int height, nint parent, nint menu, nint instance, nint parameter);

        [DllImport("user32")]
        internal static extern int DestroyWindow(nint window);
    }
}
