using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The pen contexts of one <see cref="PenManager"/>: the numbers that the native side keeps on
/// each tracked pen and hands back with every event of it, each naming one <see cref="QelPen"/>
/// for as long as the manager tracks it, so that an event finds its pen with one read of an array
/// and one of a handle, no look-up.
/// </summary>
/// <remarks>
/// <para>The slots are the process's: each holds one weak <see cref="GCHandle"/>, made with the
/// slot and never freed, so that a number read after its pen has let it go still reads a live
/// handle. Such a number arrives when a release handed to the creating thread delivers the
/// events queued before it, after <see cref="Close"/>: its slot is then empty, or names another
/// pen, whose own number differs, as every reuse of a slot changes the number. Weak, so that a
/// manager dropped undisposed can still be finalised; its finaliser closes its numbers.</para>
/// <para>Numbers are given and taken under one lock, from any thread (a release from elsewhere
/// closes them while the creating thread may still dispatch); <see cref="Find"/> takes none.</para>
/// </remarks>
internal sealed class PenContexts
{
    // The slot in the low bits, plus one so that no number is 0; the slot's reuses above them.
    private const int SlotBits = 24;
    private const long SlotMask = (1L << SlotBits) - 1;

    private static readonly object s_lock = new();
    // Replaced whole when it grows, so that Find, which takes no lock, sees every slot that a
    // number it is handed can name.
    private static GCHandle[] s_handles = [];
    // Under the lock: each slot's number (0 when free), its owner, its reuses, the free slots.
    private static nint[] s_numbers = [];
    private static PenContexts?[] s_owners = [];
    private static long[] s_reuses = [];
    private static readonly Stack<int> s_free = new();
    private static int s_bound;

    // Under the lock: a released manager gives no more numbers.
    private bool m_closed;

    /// <summary>The numbers given and not yet let go, of every manager; for tests.</summary>
    internal static int Bound
    {
        get
        {
            lock (s_lock)
            {
                return s_bound;
            }
        }
    }

    /// <summary>
    /// The tracked pen that <paramref name="number"/> names, or null when none does any more (or
    /// never did). Any thread, no lock: a slot's handle is never freed, and a pen is returned only
    /// while its own number is the one asked for.
    /// </summary>
    internal static QelPen? Find(nint number)
    {
        long slot = ((long)number & SlotMask) - 1;
        GCHandle[] handles = Volatile.Read(ref s_handles);
        return (ulong)slot < (ulong)handles.Length && handles[slot].Target is QelPen pen && pen.Context == number ? pen : null;
    }

    /// <summary>A new number naming <paramref name="pen"/> until <see cref="Unbind"/> or
    /// <see cref="Close"/>; 0 once closed, as nothing of a released manager is to be found.</summary>
    /// <exception cref="InvalidOperationException">More pens than a number can name are tracked at once.</exception>
    internal nint Bind(QelPen pen)
    {
        lock (s_lock)
        {
            if (m_closed)
            {
                return 0;
            }
            int slot = s_free.Count > 0 ? s_free.Pop() : Grow();
            nint number = unchecked((nint)((s_reuses[slot] << SlotBits) | (slot + 1L)));
            s_numbers[slot] = number;
            s_owners[slot] = this;
            s_handles[slot].Target = pen;
            s_bound++;
            return number;
        }
    }

    /// <summary>Lets <paramref name="number"/> go; one already let go (or 0) is left as it is.</summary>
    internal static void Unbind(nint number)
    {
        lock (s_lock)
        {
            long slot = ((long)number & SlotMask) - 1;
            if (number != 0 && (ulong)slot < (ulong)s_numbers.Length && s_numbers[slot] == number)
            {
                Free((int)slot);
            }
        }
    }

    /// <summary>Lets every number of this manager go, and gives no more; any thread, once or more.</summary>
    internal void Close()
    {
        lock (s_lock)
        {
            m_closed = true;
            for (int slot = 0; slot < s_owners.Length; slot++)
            {
                if (s_owners[slot] == this)
                {
                    Free(slot);
                }
            }
        }
    }

    // Under the lock.
    private static void Free(int slot)
    {
        s_handles[slot].Target = null;
        s_numbers[slot] = 0;
        s_owners[slot] = null;
        s_reuses[slot]++;
        s_free.Push(slot);
        s_bound--;
    }

    // Under the lock: twice the slots, the new ones free but the first, which is returned.
    private static int Grow()
    {
        int used = s_handles.Length;
        int size = Math.Max(16, used * 2);
        if (size > SlotMask)
        {
            throw new InvalidOperationException("More pens are tracked at once than the component can tell apart.");
        }
        var handles = new GCHandle[size];
        Array.Copy(s_handles, handles, used);
        for (int slot = used; slot < size; slot++)
        {
            handles[slot] = GCHandle.Alloc(null, GCHandleType.Weak);
        }
        Array.Resize(ref s_numbers, size);
        Array.Resize(ref s_owners, size);
        Array.Resize(ref s_reuses, size);
        for (int slot = size - 1; slot > used; slot--)
        {
            s_free.Push(slot);
        }
        Volatile.Write(ref s_handles, handles);
        return used;
    }
}
