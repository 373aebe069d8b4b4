using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Threading;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// The way back to a manager's thread for the component's own asynchronous work: an awaited
/// <see cref="Next"/> resumes on the manager's thread when it next dispatches its messages,
/// behind the messages already queued for it (the pen events among them).
/// </summary>
/// <remarks>
/// <para>Each <see cref="Next"/> posts a message to the component's hidden teardown window,
/// which belongs to the manager's thread; its dispatch calls the resume forwarder with the
/// manager's context, which runs the continuation that waits longest. The thread's own
/// <see cref="SynchronizationContext"/>, where it has one, is not used: a thread that
/// dispatches through <see cref="MessageLoop"/> may have none, and one route for every thread keeps
/// the component's work in the order of the thread's window messages, which a dispatcher with
/// priorities of its own would not.</para>
/// <para>A message still queued when the component is released goes with its window, so
/// <see cref="Close"/> (the manager's <c>Dispose</c>) takes every waiting continuation and runs
/// it on the thread pool, where resuming throws <see cref="ObjectDisposedException"/> before the
/// work can touch a released object; from then on <see cref="Next"/> throws it at once. No
/// waiting work is lost, and none runs against the component.</para>
/// </remarks>
internal sealed class ResumeQueue
{
    // The post to the manager's thread: the component's own, or a test's that refuses it.
    private readonly Action<ComponentHandle, nint> m_post;
    private readonly object m_lock = new();
    // Null once closed.
    private Queue<Action>? m_waiting = new();

    internal ResumeQueue(Action<ComponentHandle, nint> post) => m_post = post;

    /// <summary>How many continuations wait for their dispatch now.</summary>
    internal int Count
    {
        get
        {
            lock (m_lock)
            {
                return m_waiting?.Count ?? 0;
            }
        }
    }

    /// <summary>
    /// Something to await on the manager's thread that resumes there after a later dispatch.
    /// </summary>
    /// <exception cref="ObjectDisposedException">The manager has been disposed.</exception>
    /// <exception cref="System.ComponentModel.Win32Exception">The thread's queue refused the message.</exception>
    internal Awaitable Next(ComponentHandle component, nint context)
    {
        ThrowIfClosed();
        // Posted before the continuation is queued: both happen on the manager's thread, which
        // cannot dispatch the message in between.
        m_post(component, context);
        return new Awaitable(this);
    }

    /// <summary>From the resume forwarder, on the manager's thread: runs the continuation that waits longest, if any.</summary>
    internal void RunNext()
    {
        Action? continuation;
        lock (m_lock)
        {
            if (m_waiting is null || !m_waiting.TryDequeue(out continuation))
            {
                return; // closed, or a message that another program posted
            }
        }
        continuation();
    }

    /// <summary>Any thread, once: every waiting continuation resumes on the thread pool, to throw <see cref="ObjectDisposedException"/>.</summary>
    internal void Close()
    {
        Queue<Action>? waiting;
        lock (m_lock)
        {
            waiting = m_waiting;
            m_waiting = null;
        }
        while (waiting is not null && waiting.TryDequeue(out Action? continuation))
        {
            RunElsewhere(continuation);
        }
    }

    private void Enqueue(Action continuation)
    {
        lock (m_lock)
        {
            if (m_waiting is not null)
            {
                m_waiting.Enqueue(continuation);
                return;
            }
        }
        // Closed after the post: the message will find nothing to run.
        RunElsewhere(continuation);
    }

    private void ThrowIfClosed()
    {
        lock (m_lock)
        {
            ObjectDisposedException.ThrowIf(m_waiting is null, typeof(PenManager));
        }
    }

    private static void RunElsewhere(Action continuation) =>
        ThreadPool.UnsafeQueueUserWorkItem(static run => run(), continuation, preferLocal: false);

    /// <summary>What <see cref="Next"/> gives: never complete before it is awaited.</summary>
    internal readonly struct Awaitable : ICriticalNotifyCompletion
    {
        private readonly ResumeQueue m_queue;

        internal Awaitable(ResumeQueue queue) => m_queue = queue;

        public bool IsCompleted => false;

        public Awaitable GetAwaiter() => this;

        /// <summary>Throws <see cref="ObjectDisposedException"/> when the manager was disposed while it waited.</summary>
        public void GetResult() => m_queue.ThrowIfClosed();

        public void OnCompleted(Action continuation) => m_queue.Enqueue(continuation);

        public void UnsafeOnCompleted(Action continuation) => m_queue.Enqueue(continuation);
    }
}
