using System;
using System.Threading;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>Runs code on a thread of its own that has ended, its windows with it, when the call returns.</summary>
internal static class EndedThread
{
    /// <summary>Runs <paramref name="action"/> there, and throws here what it threw.</summary>
    public static void RunOrThrow(Action action)
    {
        if (Run(action) is Exception failure)
        {
            throw failure;
        }
    }

    /// <summary>
    /// Runs <paramref name="action"/>, and <paramref name="meanwhile"/> on the calling thread while the
    /// other thread runs; returns what <paramref name="action"/> threw, or null.
    /// </summary>
    public static Exception? Run(Action action, Action? meanwhile = null)
    {
        Exception? failure = null;
        SystemThread? system = null;
        using var known = new ManualResetEventSlim();
        var thread = new Thread(() =>
        {
            system = SystemThread.Current();
            known.Set();
            try
            {
                action();
            }
            catch (Exception e)
            {
                failure = e;
            }
        });
        thread.Start();
        known.Wait();
        meanwhile?.Invoke();
        thread.Join();
        using (system)
        {
            system!.WaitForEnd();
        }
        return failure;
    }

    // Join returns when the managed thread is done, which can be before the
    // system thread has run its exit: on Linux, where the messaging layer
    // destroys the thread's windows; on Windows, where the component's thread
    // detach releases what was handed to the thread. Until then a post to its
    // windows would still succeed and its handles may still be open, so the
    // tests wait for the system thread itself.
    private sealed class SystemThread : IDisposable
    {
        private const uint Synchronize = 0x00100000;
        private const uint Infinite = 0xFFFFFFFF;

        private readonly int m_linuxId;
        private readonly nint m_hWindowsThread;

        private SystemThread(int linuxId, nint hWindowsThread)
        {
            m_linuxId = linuxId;
            m_hWindowsThread = hWindowsThread;
        }

        // Called on the thread itself, so that the id cannot yet name another thread.
        public static SystemThread Current() => OperatingSystem.IsWindows()
            ? new SystemThread(0, OpenThread(Synchronize, false, GetCurrentThreadId()))
            : new SystemThread(OperatingSystem.IsLinux() ? gettid() : 0, 0);

        public void WaitForEnd()
        {
            if (m_hWindowsThread != 0)
            {
                Assert.Equal(0u, WaitForSingleObject(m_hWindowsThread, Infinite));
            }
            else if (m_linuxId != 0)
            {
                string task = $"/proc/self/task/{m_linuxId}";
                Assert.True(SpinWait.SpinUntil(() => !System.IO.Directory.Exists(task), TimeSpan.FromSeconds(30)),
                    "the thread did not end");
            }
        }

        public void Dispose()
        {
            if (m_hWindowsThread != 0)
            {
                CloseHandle(m_hWindowsThread);
            }
        }

        [System.Runtime.InteropServices.DllImport("libc")]
        private static extern int gettid();

        [System.Runtime.InteropServices.DllImport("kernel32")]
        private static extern uint GetCurrentThreadId();

        [System.Runtime.InteropServices.DllImport("kernel32")]
        private static extern nint OpenThread(uint access, bool inheritHandle, uint threadId);

        [System.Runtime.InteropServices.DllImport("kernel32")]
        private static extern uint WaitForSingleObject(nint handle, uint milliseconds);

        [System.Runtime.InteropServices.DllImport("kernel32")]
        [return: System.Runtime.InteropServices.MarshalAs(System.Runtime.InteropServices.UnmanagedType.Bool)]
        private static extern bool CloseHandle(nint handle);
    }
}
