using System;
using System.Collections.Generic;
using System.Linq;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The manager's list of pens, kept by a caller: each of its reads keeps the manager's rules, so
/// a list taken earlier is no way around them.
/// </summary>
public sealed class TrackedPenListTests : SimulatedLibraryTest
{
    private static readonly Dictionary<string, Func<IReadOnlyList<QelPen>, object>> s_reads = new()
    {
        ["Count"] = pens => pens.Count,
        ["index"] = pens => pens[0],
        ["enumerator"] = pens => pens.GetEnumerator(),
        ["untyped enumerator"] = pens => ((System.Collections.IEnumerable)pens).GetEnumerator(),
    };

    public static TheoryData<string> Reads => new(s_reads.Keys);

    [Theory]
    [MemberData(nameof(Reads))]
    public void EachReadOfAListTakenBeforeDisposeIsRefusedAfterIt(string read)
    {
        var (manager, _) = Track(SimulatedPen.Add(0x11));
        IReadOnlyList<QelPen> pens = manager.Pens;
        Assert.NotNull(s_reads[read](pens));

        manager.Dispose();

        Assert.Throws<ObjectDisposedException>(() => s_reads[read](pens));
    }

    [Theory]
    [MemberData(nameof(Reads))]
    public void EachReadOfTheListFromAnotherThreadIsRefused(string read)
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        using (manager)
        {
            IReadOnlyList<QelPen> pens = manager.Pens;

            Assert.IsType<InvalidOperationException>(EndedThread.Run(() => s_reads[read](pens)));
            Assert.Same(pen, pens.Single());
        }
    }
}
