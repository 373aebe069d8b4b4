using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Windows of the calling thread, made until the messaging layer refuses one more,
/// so that the next window anyone asks for is refused too; all destroyed on disposal.
/// They are of the component's teardown class, which exists once a component was made.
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
        nint instance = GetModuleHandleA("QelcoreNative");
        while (m_windows.Count < BeyondAnyLimit)
        {
            nint window = CreateWindowExA(0, "Tavrex::QelNet::Teardown", null, 0x80000000u, 0, 0, 0, 0, 0, 0, instance, 0);
            if (window == 0)
            {
                Error = (int)GetLastError();
                return;
            }
            m_windows.Add(window);
        }
    }

    /// <summary>The refusal's Windows error; 0 when every window asked for was made.</summary>
    public int Error { get; }

    public void Dispose()
    {
        foreach (nint window in m_windows)
        {
            DestroyWindow(window);
        }
        m_windows.Clear();
    }

    [DllImport(Messaging, CharSet = CharSet.Ansi)]
    private static extern nint GetModuleHandleA(string name);

    [DllImport(Messaging, CharSet = CharSet.Ansi)]
    private static extern nint CreateWindowExA(uint exStyle, string className, string? windowName, uint style,
        int x, int y, int width, int height, nint parent, nint menu, nint instance, nint parameter);

    [DllImport(Messaging)]
    private static extern int DestroyWindow(nint window);

    [DllImport(Messaging)]
    private static extern uint GetLastError();
}
