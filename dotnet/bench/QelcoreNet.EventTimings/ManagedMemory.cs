using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Timings;

/// <summary>
/// Managed memory of the pens of a <see cref="PenManager"/>: what announcing and tracking one
/// pen allocates on the dispatching thread, and what stays reachable while the manager lives.
/// Both are the difference between a manager with many pens and one with none, so the
/// manager's own objects and the simulated pens made for the run do not count.
/// </summary>
internal static class ManagedMemory
{
    private const ulong FirstPenId = 0x00a1b2c3d4e60000;

    internal static (double Allocated, double Retained) PerPen(int pens)
    {
        (long allocated, long retained) = Measure(pens);
        (long allocatedByNone, long retainedByNone) = Measure(0);
        return ((double)(allocated - allocatedByNone) / pens, (double)(retained - retainedByNone) / pens);
    }

    private static (long Allocated, long Retained) Measure(int pens)
    {
        SimulatedLibrary.Reset();
        var simulated = new List<SimulatedPen>(pens);
        for (int i = 0; i < pens; i++)
        {
            simulated.Add(SimulatedPen.Add(FirstPenId + (ulong)i, "Memory pen"));
        }
        long retainedBefore = GC.GetTotalMemory(forceFullCollection: true);
        long allocatedBefore = GC.GetAllocatedBytesForCurrentThread();
        long allocated, retained;
        int tracked;
        using (var manager = new PenManager())
        {
            while (MessageLoop.DispatchPending() > 0)
            {
            }
            allocated = GC.GetAllocatedBytesForCurrentThread() - allocatedBefore;
            retained = GC.GetTotalMemory(forceFullCollection: true) - retainedBefore;
            tracked = manager.Pens.Count;
        }
        if (tracked != pens)
        {
            throw new InvalidOperationException($"{tracked} of {pens} pens were tracked");
        }
        if (SimulatedLibrary.OpenHandles != 0)
        {
            throw new InvalidOperationException($"{SimulatedLibrary.OpenHandles} library handles left open");
        }
        GC.KeepAlive(simulated);
        SimulatedLibrary.Reset();
        return (allocated, retained);
    }
}
