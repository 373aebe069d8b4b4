using System;
using System.Runtime.ExceptionServices;
using System.Threading;
using System.Threading.Tasks;

namespace Tavrex.Pen;

/// <summary>
/// The thread that the component owns for a <see cref="PenManager"/> of
/// <see cref="PenManager.StartAsync"/>: it dispatches its window messages (the manager's pen
/// events, the work posted to its <see cref="MessageLoopSynchronizationContext"/>) until the
/// manager's release, so that nobody else has to, and every call of another thread is made here.
/// </summary>
internal sealed class PenThread
{
    private const string ThreadName = "Qelcore pen thread";

    private readonly TaskCompletionSource m_stop = new(TaskCreationOptions.RunContinuationsAsynchronously);
    private readonly TaskCompletionSource m_ended = new(TaskCreationOptions.RunContinuationsAsynchronously);
    private readonly Thread m_thread;
    // Set by the thread before Start returns.
    private MessageLoopSynchronizationContext m_context = null!;

    private PenThread()
    {
        // A background thread: a manager left undisposed does not keep the process alive.
        m_thread = new Thread(Run) { IsBackground = true, Name = ThreadName };
    }

    /// <summary>Whether the calling thread is this one, where the manager's members go straight through.</summary>
    internal bool IsCurrent => Environment.CurrentManagedThreadId == m_thread.ManagedThreadId;

    /// <summary>Completes once the thread has released what was handed to it and stopped dispatching.</summary>
    internal Task Ended => m_ended.Task;

    /// <summary>Starts the thread and returns once its context can take work.</summary>
    /// <exception cref="System.ComponentModel.Win32Exception">The context's window could not be made; the thread has ended.</exception>
    internal static PenThread Start()
    {
        var thread = new PenThread();
        using var ready = new ManualResetEventSlim();
        ExceptionDispatchInfo? failure = null;
        thread.m_thread.Start((Action<ExceptionDispatchInfo?>)(startFailure =>
        {
            failure = startFailure;
            ready.Set();
        }));
        ready.Wait();
        failure?.Throw();
        return thread;
    }

    /// <summary>Ends the dispatching once what is queued now has been dispatched; any thread, any number of times.</summary>
    internal void Stop() => m_stop.TrySetResult();

    /// <summary>
    /// Runs the call here and waits for it: at once on this thread, otherwise through its
    /// context. Its exception is thrown as it was thrown, with its stack.
    /// </summary>
    internal TResult Invoke<TResult>(Func<TResult> call)
    {
        if (IsCurrent)
        {
            return call();
        }
        TResult result = default!;
        m_context.Send(_ => result = call(), null);
        return result;
    }

    /// <inheritdoc cref="Invoke{TResult}"/>
    internal void Invoke(Action call) =>
        Invoke(() =>
        {
            call();
            return true;
        });

    /// <summary>
    /// Starts the asynchronous call on this thread and gives its outcome, whose continuations
    /// never run on this thread: the caller's work stays off the thread that dispatches the pens.
    /// </summary>
    internal Task<TResult> InvokeAsync<TResult>(Func<Task<TResult>> call)
    {
        var outcome = new TaskCompletionSource<TResult>(TaskCreationOptions.RunContinuationsAsynchronously);
        m_context.Post(_ => _ = CompleteAsync(call, outcome), null);
        return outcome.Task;
    }

    /// <inheritdoc cref="InvokeAsync{TResult}"/>
    internal Task InvokeAsync(Func<Task> call) =>
        InvokeAsync(async () =>
        {
            await call().ConfigureAwait(false);
            return true;
        });

    private static async Task CompleteAsync<TResult>(Func<Task<TResult>> call, TaskCompletionSource<TResult> outcome)
    {
        try
        {
            outcome.SetResult(await call().ConfigureAwait(false));
        }
        catch (OperationCanceledException cancelled)
        {
            outcome.SetCanceled(cancelled.CancellationToken);
        }
        catch (Exception exception)
        {
            outcome.SetException(exception);
        }
    }

    private void Run(object? started)
    {
        var tellStarted = (Action<ExceptionDispatchInfo?>)started!;
        MessageLoopSynchronizationContext context;
        try
        {
            context = new MessageLoopSynchronizationContext();
        }
        catch (Exception exception)
        {
            m_ended.SetResult();
            tellStarted(ExceptionDispatchInfo.Capture(exception));
            return;
        }
        try
        {
            SynchronizationContext.SetSynchronizationContext(context);
            m_context = context;
            tellStarted(null);
            context.DispatchUntil(m_stop.Task);
            // A release that a handler on this thread handed over waits for one more dispatch.
            while (MessageLoop.DispatchPending() > 0)
            {
            }
        }
        finally
        {
            // Work posted from now on runs on the thread pool, where the manager's members find it released.
            context.Dispose();
            m_ended.SetResult();
        }
    }
}
