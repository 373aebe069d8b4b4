using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// The <see cref="SynchronizationContext"/> of a thread that dispatches its window messages
/// through <see cref="MessageLoop"/> (or a loop of its own): work posted to it from any thread,
/// an <c>await</c>'s continuation or a <see cref="Progress{T}"/> report, runs on that thread when
/// it next dispatches, in the order posted and in the order of its other messages (the pen
/// events among them). A post wakes a thread that waits in <see cref="MessageLoop"/>: nothing
/// polls.
/// </summary>
/// <remarks>
/// <para><see cref="MessageLoop.Run(Func{Task})"/> makes one, installs it for the body and
/// disposes of it afterwards; a thread that runs a loop of its own installs one with
/// <see cref="SynchronizationContext.SetSynchronizationContext"/> and disposes of it, on that
/// thread, when it stops dispatching. A <see cref="PenManager"/> made on a thread-pool thread
/// needs one installed there, as nothing else makes such a thread dispatch.</para>
/// <para>An exception that posted work throws (an <c>async void</c> event handler's among them)
/// is reported through <see cref="MessageLoop.ContainedException"/> with the context as its
/// sender: it cannot unwind through the dispatch. Work posted after <see cref="Dispose"/>, and
/// work still waiting then, runs on the thread pool instead, so none is lost.</para>
/// </remarks>
public sealed class MessageLoopSynchronizationContext : SynchronizationContext, IDisposable
{
    private static readonly object s_forwarderLock = new();
    private static bool s_forwarderInstalled;

    private readonly int m_threadId;
    // The number that its posts carry, never given again (ComponentOwners): a message that
    // outlives the context finds none.
    private readonly nint m_number;
    private readonly object m_lock = new();
    private readonly Queue<Work> m_waiting = new();
    // 0 once disposed.
    private nint m_window;
    // A wake message is on its way for what waits: one is enough, and a thread's queue holds a
    // limited number of messages.
    private bool m_wakePosted;

    /// <summary>Makes the context of the calling thread, with the hidden window that its posts go to.</summary>
    /// <exception cref="System.ComponentModel.Win32Exception">The window or its class could not be made.</exception>
    public MessageLoopSynchronizationContext()
    {
        // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
        EnsureForwarder();
        m_threadId = Environment.CurrentManagedThreadId;
        m_number = ComponentOwners.Add(this);
        try
        {
            m_window = NativeProxy.CreateContextWindow();
        }
        catch
        {
            ComponentOwners.Remove(m_number);
            throw;
        }
    }

    /// <summary>Whether the calling thread dispatches the work of its current context, which is one of these.</summary>
    internal static bool DispatchesOnCallingThread =>
        Current is MessageLoopSynchronizationContext { IsDisposed: false } context &&
        context.m_threadId == Environment.CurrentManagedThreadId;

    private bool IsDisposed
    {
        get
        {
            lock (m_lock)
            {
                return m_window == 0;
            }
        }
    }

    /// <summary>Queues the work for the context's thread and wakes it; any thread.</summary>
    /// <exception cref="ArgumentNullException"><paramref name="d"/> is null.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">The thread's queue refused the message; the work is not queued.</exception>
    public override void Post(SendOrPostCallback d, object? state)
    {
        ArgumentNullException.ThrowIfNull(d);
        var work = new Work(d, state, ExecutionContext.Capture());
        lock (m_lock)
        {
            if (m_window != 0)
            {
                m_waiting.Enqueue(work);
                if (!m_wakePosted)
                {
                    try
                    {
                        NativeProxy.PostToContextWindow(m_window, m_number);
                    }
                    catch
                    {
                        // Nothing waited before it: no message was on its way.
                        m_waiting.Clear();
                        throw;
                    }
                    m_wakePosted = true;
                }
                return;
            }
        }
        RunElsewhere(work);
    }

    /// <summary>
    /// Runs the work on the context's thread and waits for it: at once on that thread, otherwise
    /// posted and waited for. Its exception is thrown here.
    /// </summary>
    /// <exception cref="ArgumentNullException"><paramref name="d"/> is null.</exception>
    public override void Send(SendOrPostCallback d, object? state)
    {
        ArgumentNullException.ThrowIfNull(d);
        if (Environment.CurrentManagedThreadId == m_threadId)
        {
            d(state);
            return;
        }
        using var done = new ManualResetEventSlim();
        ExceptionDispatchInfo? failure = null;
        Post(_ =>
        {
            try
            {
                d(state);
            }
            catch (Exception exception)
            {
                failure = ExceptionDispatchInfo.Capture(exception);
            }
            finally
            {
                done.Set();
            }
        }, null);
        done.Wait();
        failure?.Throw();
    }

    /// <summary>This context: it is bound to its thread, and a copy would be bound to the same one.</summary>
    public override SynchronizationContext CreateCopy() => this;

    /// <summary>
    /// Destroys the context's window, on the context's thread; the work still waiting, and any
    /// posted later, runs on the thread pool. A second call does nothing.
    /// </summary>
    /// <exception cref="InvalidOperationException">Called on another thread, which cannot destroy the window.</exception>
    public void Dispose()
    {
        if (Environment.CurrentManagedThreadId != m_threadId)
        {
            throw new InvalidOperationException(
                "A MessageLoopSynchronizationContext is disposed of on the thread that made it, which owns its window.");
        }
        nint window;
        Work[] left;
        lock (m_lock)
        {
            window = m_window;
            m_window = 0;
            left = m_waiting.ToArray();
            m_waiting.Clear();
        }
        if (window == 0)
        {
            return;
        }
        ComponentOwners.Remove(m_number);
        foreach (Work work in left)
        {
            RunElsewhere(work);
        }
        NativeProxy.DestroyContextWindow(window);
    }

    /// <summary>
    /// Dispatches the calling thread's messages until <paramref name="task"/> has completed, woken
    /// by its completion wherever that happens. On the context's thread.
    /// </summary>
    internal void DispatchUntil(Task task)
    {
        task.ConfigureAwait(false).GetAwaiter().UnsafeOnCompleted(Wake);
        while (!task.IsCompleted)
        {
            // A WM_QUIT taken meanwhile is dropped: the body alone ends the loop.
            NativeProxy.GetAndDispatchOne();
        }
    }

    // A message with nothing to run, so that a thread waiting for messages looks again. It runs
    // where the task completed, where nothing may be thrown.
    private void Wake()
    {
        lock (m_lock)
        {
            if (m_window == 0)
            {
                return;
            }
            try
            {
                NativeProxy.PostToContextWindow(m_window, m_number);
            }
            catch (System.ComponentModel.Win32Exception)
            {
                // A queue that refuses it is full, and wakes the thread anyway.
            }
        }
    }

    // On the context's thread, for one wake message: the work that waited when it was
    // dispatched; what is posted meanwhile has a message of its own, behind the thread's other
    // messages, so that posting work in a loop cannot hold the pen events back. A dispatch
    // inside the work takes what is left of it, in order.
    private void RunWaiting()
    {
        int count;
        lock (m_lock)
        {
            count = m_waiting.Count;
            m_wakePosted = false;
        }
        for (int i = 0; i < count; ++i)
        {
            Work work;
            lock (m_lock)
            {
                if (!m_waiting.TryDequeue(out work))
                {
                    return;
                }
            }
            try
            {
                work.Run();
            }
            catch (Exception exception)
            {
                MessageLoop.ReportContained(this, exception);
            }
        }
    }

    private static void RunElsewhere(Work work) =>
        ThreadPool.UnsafeQueueUserWorkItem(static work => work.Run(), work, preferLocal: false);

    // The native forwarder of every context: the number names the context. Any program may post
    // to the window, and the numbers are small: a message that names a context of another thread
    // runs nothing, as that context's work belongs to its own thread. Nothing may unwind into the
    // native frames below.
    [UnmanagedCallersOnly]
    private static void OnWork(nint number)
    {
        try
        {
            if (ComponentOwners.Find<MessageLoopSynchronizationContext>(number) is { } context &&
                context.m_threadId == Environment.CurrentManagedThreadId)
            {
                context.RunWaiting();
            }
        }
        catch (Exception exception)
        {
            MessageLoop.ReportContained(typeof(MessageLoopSynchronizationContext), exception);
        }
    }

    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    private static unsafe void EnsureForwarder()
    {
        lock (s_forwarderLock)
        {
            if (!s_forwarderInstalled)
            {
                NativeProxy.SetContextForwarder(&OnWork);
                s_forwarderInstalled = true;
            }
        }
    }

    // Posted work, run in the execution context of the post (its AsyncLocal values, a logging
    // scope), as the thread pool would.
    private readonly struct Work(SendOrPostCallback callback, object? state, ExecutionContext? context)
    {
        internal void Run()
        {
            if (context is null)
            {
                callback(state);
                return;
            }
            ExecutionContext.Run(context, static work => ((Work)work!).RunWithin(), this);
        }

        private void RunWithin() => callback(state);
    }
}
