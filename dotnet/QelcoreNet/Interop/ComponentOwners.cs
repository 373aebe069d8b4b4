using System;
using System.Collections.Concurrent;
using System.Threading;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The <see cref="QelNet"/> and <see cref="PenManager"/> instances whose components the native
/// side calls back for, each under the context number that its component was created with and
/// that the forwarders are told (pen events, resumes, contained failures), and the
/// <see cref="MessageLoopSynchronizationContext"/> instances, under the number that their posts
/// carry. A number is never given again, to any class, so a call that arrives for an instance
/// that has gone (a release handed to the creating thread still runs its component) finds none
/// rather than another. An instance is held weakly and leaves when it is disposed; any thread.
/// </summary>
internal static class ComponentOwners
{
    private static readonly ConcurrentDictionary<nint, WeakReference<object>> s_owners = new();
    private static long s_lastContext;

    /// <summary>A new context number, naming <paramref name="owner"/> until <see cref="Remove"/>.</summary>
    internal static nint Add(object owner)
    {
        var context = (nint)Interlocked.Increment(ref s_lastContext);
        s_owners[context] = new WeakReference<object>(owner);
        return context;
    }

    internal static void Remove(nint context) => s_owners.TryRemove(context, out _);

    /// <summary>The instance of that context while it is named by it and alive, if it is a <typeparamref name="T"/>.</summary>
    internal static T? Find<T>(nint context)
        where T : class =>
        s_owners.TryGetValue(context, out WeakReference<object>? reference) && reference.TryGetTarget(out object? owner)
            ? owner as T
            : null;
}
