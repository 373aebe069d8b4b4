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
        int systemThreadId = 0;
        var thread = new Thread(() =>
        {
            systemThreadId = SystemThreadId();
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
        meanwhile?.Invoke();
        thread.Join();
        WaitForSystemThreadEnd(systemThreadId);
        return failure;
    }

    // On Linux, Join returns when the managed thread is done, which can be
    // before the system thread has run its exit, where the messaging layer
    // destroys the thread's windows. Until then a post to them would still
    // succeed. On Windows, Join waits for the system thread itself, whose end
    // has destroyed its windows.
    private static void WaitForSystemThreadEnd(int systemThreadId)
    {
        if (!OperatingSystem.IsLinux())
        {
            return;
        }
        string task = $"/proc/self/task/{systemThreadId}";
        Assert.True(SpinWait.SpinUntil(() => !System.IO.Directory.Exists(task), TimeSpan.FromSeconds(30)),
            "the thread did not end");
    }

    private static int SystemThreadId() => OperatingSystem.IsLinux() ? gettid() : 0;

    [System.Runtime.InteropServices.DllImport("libc")]
    private static extern int gettid();
}
