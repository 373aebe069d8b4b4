using System;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// A message loop for hosts that have none (console applications, services,
/// tests). QelPen events reach <see cref="QelNet"/>'s handlers only while the
/// thread that created the instance dispatches its window messages; hosts with
/// their own loop (Windows Forms, WPF) need none of this. Every method works on
/// the calling thread's own message queue. <see cref="Run(Func{Task})"/> runs an
/// asynchronous body, whose every <c>await</c> comes back to the calling thread.
/// </summary>
public static class MessageLoop
{
    /// <summary>
    /// Raised, on the thread where it happened, for an exception that the component
    /// contained instead of letting it unwind through native code or end the
    /// process: one thrown by a <see cref="PenEventHandler"/> while messages were
    /// dispatched (the event is otherwise handled as usual; handlers combined after
    /// the one that threw are not called for that event), one raised by a
    /// <see cref="QelNet.Dispose"/> that the finaliser ran, or a failure of the
    /// library while a pen event was dispatched (a <see cref="QelException"/>, or
    /// <see cref="OutOfMemoryException"/>, whose <see cref="Exception.Source"/> tells
    /// where: fetching an event's record, handling the event, closing it, or
    /// discarding the events of a leaving pen). An exception thrown by a
    /// subscriber of this event is dropped.
    /// </summary>
    /// <remarks>
    /// The sender says whose failure it is: the handler that threw, the instance whose
    /// <see cref="QelNet.Dispose"/> the finaliser ran, and for a library failure while a pen
    /// event was dispatched the <see cref="QelNet"/> or <see cref="PenManager"/> that tracks the
    /// pen, or that the new pen was announced to, whether or not it is
    /// <see cref="QelNet.m_ptrQelNet"/>. A disposed instance is never the sender of such a
    /// failure: one that no live instance owns (one of an instance being disposed, or disposed on
    /// another thread while its release waits for the creating thread's next dispatch, or of a
    /// notification that no component owns any more) has <c>typeof(MessageLoop)</c> as its sender.
    /// </remarks>
    public static event UnhandledExceptionEventHandler? ContainedException;

    /// <summary>Dispatches every message that is pending on the calling thread now, without waiting.</summary>
    /// <returns>How many messages were dispatched.</returns>
    /// <remarks>A WM_QUIT message found on the way is taken and ends the call.</remarks>
    public static int DispatchPending() => (int)NativeProxy.DispatchPending(out _);

    /// <summary>
    /// Waits until a message arrives on the calling thread or <paramref name="timeout"/>
    /// has passed, then dispatches every pending message.
    /// </summary>
    /// <param name="timeout">The longest wait; <see cref="Timeout.InfiniteTimeSpan"/> waits without limit.</param>
    /// <returns>How many messages were dispatched; 0 when the time ran out.</returns>
    /// <exception cref="ArgumentOutOfRangeException">The timeout is negative (other than infinite) or too long.</exception>
    public static int WaitAndDispatch(TimeSpan timeout)
    {
        uint milliseconds = ToMilliseconds(timeout);
        return NativeProxy.WaitMessage(milliseconds) ? (int)NativeProxy.DispatchPending(out _) : 0;
    }

    /// <summary>
    /// Dispatches the calling thread's messages as they arrive until
    /// <paramref name="cancellationToken"/> is cancelled or a WM_QUIT message is taken.
    /// </summary>
    /// <param name="cancellationToken">Ends the loop once the message being dispatched, if any, has been handled.</param>
    public static void Run(CancellationToken cancellationToken)
    {
        // The loop waits as a native GetMessage loop does, a message at a time: a wait with a
        // timeout, to look at the token, would cost a peek that finds nothing on every wake (under
        // Wine, calls to its server). The cancellation wakes the wait instead, with a message to a
        // window of this thread that runs nothing.
        nint window = NativeProxy.CreateContextWindow();
        try
        {
            using CancellationTokenRegistration wake = cancellationToken.Register(static window => Wake((nint)window!), window);
            while (!cancellationToken.IsCancellationRequested)
            {
                if (NativeProxy.GetAndDispatchOne())
                {
                    return;
                }
            }
        }
        finally
        {
            // The registration has gone first: no wake is posted to a window that has gone.
            NativeProxy.DestroyContextWindow(window);
        }
    }

    // From the thread that cancels, where nothing may be thrown into the cancellation. A queue that
    // refuses the message is full, so the loop wakes anyway.
    private static void Wake(nint window)
    {
        try
        {
            NativeProxy.PostToContextWindow(window, 0);
        }
        catch (System.ComponentModel.Win32Exception)
        {
        }
    }

    /// <summary>
    /// Runs an asynchronous body to its end on the calling thread, dispatching the thread's
    /// messages meanwhile: the way for a console program, async Main included, to use pens.
    /// While the body runs, the thread's <see cref="SynchronizationContext"/> is a
    /// <see cref="MessageLoopSynchronizationContext"/>, so that every <c>await</c> in the body
    /// and in its event handlers comes back to this thread, where a <see cref="PenManager"/> made
    /// in the body and its pens may be used, and a <see cref="Progress{T}"/> made there reports.
    /// </summary>
    /// <param name="body">The work, started on the calling thread.</param>
    /// <exception cref="ArgumentNullException"><paramref name="body"/> is null.</exception>
    /// <exception cref="InvalidOperationException"><paramref name="body"/> returned no task.</exception>
    /// <remarks>The body's own exception is thrown as it was thrown (not wrapped), a cancelled
    /// body's <see cref="TaskCanceledException"/> too. The body alone ends the loop: a WM_QUIT
    /// message taken meanwhile is dropped. Work posted to the context after the body has ended (of
    /// a task it did not wait for) runs on the thread pool. The previous context of the thread is
    /// restored at the end.</remarks>
    /// <example><code>
    /// MessageLoop.Run(async () =>
    /// {
    ///     using var manager = new PenManager();
    ///     ...
    ///     await pen.WriteAsync(data);
    /// });
    /// </code></example>
    public static void Run(Func<Task> body) => RunToEnd(body).GetAwaiter().GetResult();

    /// <summary>
    /// Runs an asynchronous body that has a result to its end on the calling thread, as
    /// <see cref="Run(Func{Task})"/> does, and returns the result: an exit code, say.
    /// </summary>
    /// <typeparam name="TResult">The body's result.</typeparam>
    /// <param name="body">The work, started on the calling thread.</param>
    /// <returns>What the body's task gave.</returns>
    /// <exception cref="ArgumentNullException"><paramref name="body"/> is null.</exception>
    /// <exception cref="InvalidOperationException"><paramref name="body"/> returned no task.</exception>
    public static TResult Run<TResult>(Func<Task<TResult>> body) => RunToEnd(body).GetAwaiter().GetResult();

    private static TTask RunToEnd<TTask>(Func<TTask> body)
        where TTask : Task
    {
        ArgumentNullException.ThrowIfNull(body);
        SynchronizationContext? previous = SynchronizationContext.Current;
        using var context = new MessageLoopSynchronizationContext();
        SynchronizationContext.SetSynchronizationContext(context);
        try
        {
            TTask task = body() ?? throw new InvalidOperationException("The body of MessageLoop.Run returned no task.");
            context.DispatchUntil(task);
            return task;
        }
        finally
        {
            SynchronizationContext.SetSynchronizationContext(previous);
        }
    }

    /// <summary>
    /// Runs an application handler for a native forwarder, below which nothing may unwind:
    /// 0 when it returned, 1 when it threw, after its exception has been reported with
    /// <paramref name="handler"/> as the sender. The call gets its state passed, so that a
    /// static lambda allocates nothing.
    /// </summary>
    internal static int InvokeContained<TState>(Delegate handler, Action<TState> call, TState state)
    {
        try
        {
            call(state);
            return 0;
        }
        catch (Exception exception)
        {
            ReportContained(handler, exception);
            return 1;
        }
    }

    /// <summary>Hands a contained exception to the subscribers; never throws.</summary>
    internal static void ReportContained(object sender, Exception exception)
    {
        try
        {
            ContainedException?.Invoke(sender, new UnhandledExceptionEventArgs(exception, false));
        }
        catch (Exception)
        {
            // Callers sit on native frames or the finaliser thread: nothing may leave.
        }
    }

    private static uint ToMilliseconds(TimeSpan timeout)
    {
        if (timeout == Timeout.InfiniteTimeSpan)
        {
            return uint.MaxValue;
        }
        double milliseconds = Math.Ceiling(timeout.TotalMilliseconds);
        ArgumentOutOfRangeException.ThrowIfNegative(milliseconds, nameof(timeout));
        ArgumentOutOfRangeException.ThrowIfGreaterThanOrEqual(milliseconds, (double)uint.MaxValue, nameof(timeout));
        return (uint)milliseconds;
    }
}
