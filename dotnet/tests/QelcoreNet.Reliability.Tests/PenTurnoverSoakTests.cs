using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Pens that come and go through one PenManager, as in a classroom that runs for months: each
/// pen is added, sends raw data, is written to and is removed, a few at a time beside pens that
/// stay. At the end the manager lists only the pens still present, the library's handles are
/// those of its pens, and neither managed nor native memory has grown past a small margin.
/// QEL_SOAK_PENS sets how many pens come and go (default 100,000).
/// </summary>
public sealed class PenTurnoverSoakTests(ITestOutputHelper output) : SimulatedLibraryTest
{
    private const int Staying = 3;
    private const int PensAtOnce = 100;
    private const long Margin = 1024 * 1024;

    // A sanitizer runtime keeps freed memory in quarantine on purpose, and its heap is not glibc's:
    // the native heap is measured only without one.
    private static readonly bool s_sanitized = Environment.GetEnvironmentVariable("ASAN_OPTIONS") is not null;

    private static (long Managed, long? Native, uint Handles) Sample()
    {
        long managed = GC.GetTotalMemory(forceFullCollection: true);
        return (managed, s_sanitized ? null : ReliabilityNative.NativeHeapInUse(), SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void PensAddedUsedAndRemovedLeaveOnlyThePensPresentAndNoGrowth()
    {
        int total = Figures.FromEnvironment("QEL_SOAK_PENS", 100_000);
        int rounds = Math.Max(total / PensAtOnce, 2);
        int warmUpRounds = Math.Max(rounds / 10, 1);
        for (ulong id = 1; id <= Staying; ++id)
        {
            SimulatedPen.Add(id, "stays");
        }
        using var manager = new PenManager();
        Pump();
        long rawData = 0, removed = 0;
        manager.RawDataReceived += (_, _) => rawData++;
        manager.PenRemoved += (_, _) => removed++;
        var writes = new List<Task<PenWriteAcknowledgement>>(PensAtOnce);
        var comers = new SimulatedPen[PensAtOnce];
        byte[] data = [1, 2, 3, 4];
        ulong next = 0x10000;
        (long Managed, long? Native, uint Handles) start = default;
        var clock = Stopwatch.StartNew();
        for (int round = 0; round < rounds; ++round)
        {
            if (round == warmUpRounds)
            {
                start = Sample();
                clock.Restart();
            }
            for (int i = 0; i < PensAtOnce; ++i)
            {
                comers[i] = SimulatedPen.Add(next++);
            }
            Pump();
            writes.Clear();
            foreach (SimulatedPen comer in comers)
            {
                comer.SendRawData(data);
                Assert.True(manager.TryGetPen(comer.Id, out QelPen? pen));
                writes.Add(pen.WriteAsync(data, TestContext.Current.CancellationToken));
            }
            Pump();
            foreach (Task<PenWriteAcknowledgement> write in writes)
            {
                Assert.True(write.IsCompletedSuccessfully);
            }
            foreach (SimulatedPen comer in comers)
            {
                comer.Remove();
            }
            Pump();
            Assert.Equal(Staying, manager.Pens.Count);
        }
        TimeSpan measured = clock.Elapsed;
        var atEnd = Sample();
        int measuredPens = (rounds - warmUpRounds) * PensAtOnce;

        string native = atEnd.Native is { } endNative && start.Native is { } startNative
            ? $"native {(endNative - startNative) / 1024} KiB"
            : "native not measured here";
        Figures.Report(output, $"[ soak pens] .NET {rounds * PensAtOnce} pens added, used and removed through one manager, "
            + $"{PensAtOnce} at a time beside {Staying} that stay: {rawData} raw data events, {removed} removals");
        Figures.Report(output, $"[ soak pens]   after warm-up: managed {start.Managed / 1024} KiB, {start.Handles} library handles; "
            + $"{measured.TotalMilliseconds / measuredPens * 1000:F1} µs a pen after it");
        Figures.Report(output, $"[ soak pens]   growth: managed {(atEnd.Managed - start.Managed) / 1024} KiB, {native}, "
            + $"library handles {(long)atEnd.Handles - start.Handles}; {manager.Pens.Count} pens listed");

        Assert.Equal(rounds * PensAtOnce, removed);
        Assert.Equal(rounds * PensAtOnce, rawData);
        Assert.Equal(new ulong[] { 1, 2, 3 }, manager.Pens.Select(p => p.Id));
        Assert.Equal(start.Handles, atEnd.Handles);
        Assert.True(atEnd.Managed - start.Managed < Margin, "managed memory grew");
        if (atEnd.Native is { } end && start.Native is { } begin)
        {
            Assert.True(end - begin < Margin, "native memory grew");
        }
    }
}
