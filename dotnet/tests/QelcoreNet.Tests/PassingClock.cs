using System;
using System.Threading;
using Microsoft.Extensions.Time.Testing;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A fake clock whose time passes as soon as a timer waits for it: each timer made advances the
/// clock by its due time, on the thread that made it, or on a thread-pool thread for a wait that
/// must come back from elsewhere. <see cref="Passed"/> adds the waits up, so that a test sees
/// them without sleeping through them.
/// </summary>
public sealed class PassingClock(bool elsewhere = false) : FakeTimeProvider
{
    /// <summary>How much time has passed on this clock: every wait made on it, added up.</summary>
    public TimeSpan Passed => GetUtcNow() - Start;

    public override ITimer CreateTimer(TimerCallback callback, object? state, TimeSpan dueTime, TimeSpan period)
    {
        ITimer timer = base.CreateTimer(callback, state, dueTime, period);
        if (elsewhere)
        {
            ThreadPool.QueueUserWorkItem(_ => Advance(dueTime));
        }
        else
        {
            Advance(dueTime);
        }
        return timer;
    }
}
