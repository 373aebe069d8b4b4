using System;
using System.Threading;
using System.Threading.Tasks;

namespace Tavrex.Pen;

/// <summary>
/// The wait after a pen's automatic power-off delay has been set, so that the pen has applied it
/// before the next request: the same time for <see cref="QelNet"/> and <see cref="QelPen"/>,
/// measured on the instance's clock (the system's; a test's own).
/// </summary>
internal static class PowerOffSettle
{
    private static readonly TimeSpan s_time = TimeSpan.FromMilliseconds(500);

    /// <summary>Blocks the calling thread until the time is over; the thread dispatches nothing meanwhile.</summary>
    internal static void Wait(TimeProvider clock)
    {
        if (clock == TimeProvider.System)
        {
            // A sleep dispatches nothing. A blocking wait on a task would, on a UI thread (the
            // runtime pumps messages while such a thread waits), and pen events would then be
            // handled inside a setter whose callers count on none.
            Thread.Sleep(s_time);
            return;
        }
        // Another clock's time passes only through its timers.
        Task.Delay(s_time, clock).GetAwaiter().GetResult();
    }

    /// <summary>
    /// The time as a task, so that the thread goes on dispatching while it is awaited; cancelled
    /// when <paramref name="cancellationToken"/> is.
    /// </summary>
    internal static Task WaitAsync(TimeProvider clock, CancellationToken cancellationToken) =>
        Task.Delay(s_time, clock, cancellationToken);
}
