using System;
using System.Globalization;
using System.Threading;

namespace Tavrex.Pen;

/// <summary>
/// What a <see cref="PenManager"/> says about threads: where it cannot be made, and which thread a
/// call should have come from. Made only when thrown, so that the checks cost nothing.
/// </summary>
internal static class ManagerThread
{
    private const string Fix =
        "Make and use the manager inside MessageLoop.Run(async () => { ... }), which dispatches the calling " +
        "thread until the body ends and brings every await back to it, or on a Windows Forms or WPF UI thread; " +
        "or start it with await PenManager.StartAsync(), on a thread of its own, and use it from any thread.";

    /// <summary>
    /// Throws where the manager's events could never be dispatched: on a thread-pool thread, which
    /// goes back to the pool, unless a <see cref="MessageLoopSynchronizationContext"/> of its own
    /// makes it dispatch.
    /// </summary>
    internal static void ThrowIfCannotDispatch()
    {
        if (Thread.CurrentThread.IsThreadPoolThread && !MessageLoopSynchronizationContext.DispatchesOnCallingThread)
        {
            throw new InvalidOperationException(
                "A PenManager cannot be made on a thread-pool thread (" + Describe(Thread.CurrentThread) + "): " +
                "nothing dispatches its window messages, so its pens would never be announced and no event would " +
                "arrive. " + Fix);
        }
    }

    /// <summary>The exception of a call from a thread other than the manager's.</summary>
    internal static InvalidOperationException WrongThread(Thread creating) =>
        new("A PenManager and its pens are used on the thread that created it, where its pen events are " +
            "dispatched: " + Describe(creating) + ". This call came from " + Describe(Thread.CurrentThread) + ". " +
            "An await that ends elsewhere (after ConfigureAwait(false), or on a thread with no " +
            "SynchronizationContext that comes back) leaves that thread. " + Fix);

    private static string Describe(Thread thread)
    {
        string described = "managed thread " + thread.ManagedThreadId.ToString(CultureInfo.InvariantCulture) +
            (thread.Name is { } name ? " \"" + name + "\"" : " (unnamed)");
        if (!thread.IsAlive)
        {
            return described + ", which has ended";
        }
        return thread.IsThreadPoolThread ? described + ", a thread-pool thread" : described;
    }
}
