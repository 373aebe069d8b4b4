using System.Collections;
using System.Collections.Generic;

namespace Tavrex.Pen;

/// <summary>
/// The manager's pens as they are at each read, in the order of announcement: a view of the
/// list that its events keep, made once, so that a read allocates nothing and an index costs
/// what a list's does. Each member keeps the manager's thread rules.
/// </summary>
internal sealed class TrackedPenList(PenManager manager, List<QelPen> pens) : IReadOnlyList<QelPen>
{
    public QelPen this[int index]
    {
        get
        {
            manager.ThrowIfUnusable();
            return pens[index];
        }
    }

    public int Count
    {
        get
        {
            manager.ThrowIfUnusable();
            return pens.Count;
        }
    }

    public IEnumerator<QelPen> GetEnumerator()
    {
        manager.ThrowIfUnusable();
        return pens.GetEnumerator();
    }

    IEnumerator IEnumerable.GetEnumerator() => GetEnumerator();
}
