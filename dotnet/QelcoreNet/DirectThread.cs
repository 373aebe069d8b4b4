using System;
using System.Threading;

namespace Tavrex.Pen;

/// <summary>
/// The thread where a manager's members go straight through, tested with one compare on every
/// call: the creating thread's managed id while the component is usable, 0 (no thread's) once it
/// has been released by either path. Every other case (another thread, to be refused or
/// marshalled to a pen thread; a released manager) takes the slow road, which tells them apart.
/// </summary>
/// <remarks>
/// An object of its own, not a field of the manager: the component's handle closes it from its
/// finaliser too, and must not hold the manager. Holding the thread object keeps the id this
/// thread's alone, as an id is given again only once its thread object has gone.
/// </remarks>
internal sealed class DirectThread
{
    private readonly Thread m_thread;
    private int m_threadId;

    internal DirectThread(Thread thread)
    {
        m_thread = thread;
        m_threadId = thread.ManagedThreadId;
    }

    /// <summary>The creating thread, where the members go straight through.</summary>
    internal Thread Thread => m_thread;

    /// <summary>Whether the calling thread is the creating one and the component is still usable.</summary>
    internal bool IsCurrent => CurrentThreadId() == m_threadId;

    // The calling thread's managed id, kept in a thread-static number of its own: read inline,
    // where the runtime's property goes through the thread object.
    [ThreadStatic]
    private static int s_threadId;

    private static int CurrentThreadId()
    {
        int id = s_threadId;
        return id != 0 ? id : s_threadId = Environment.CurrentManagedThreadId;
    }

    /// <summary>From now on no thread goes straight through.</summary>
    internal void Close() => Volatile.Write(ref m_threadId, 0);
}
