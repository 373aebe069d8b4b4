using System;
using System.Diagnostics;
using System.IO;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Many library events through the public class, with pens coming and going and
/// the component replaced now and then: memory and handles at the end stay within
/// a small margin of what they were after warm-up. QEL_SOAK_EVENTS sets how many
/// events (default 200,000; the long run uses 1,000,000 or more).
/// </summary>
public sealed class SoakTests : SimulatedLibraryTest
{
    private const int Pens = 4;
    private const int EventsPerPump = 50;
    private const int EventsPerInstance = 10_000; // a tracking manager keeps every pen it was told of
    private const long ManagedMargin = 1024 * 1024;
    private const long ResidentMargin = 16 * 1024 * 1024;

    private readonly ITestOutputHelper m_output;

    public SoakTests(ITestOutputHelper output) => m_output = output;

    private readonly record struct Sample(long Managed, long Resident, uint LibraryHandles, int SystemHandles, int Threads)
    {
        internal static Sample Take()
        {
            long managed = GC.GetTotalMemory(forceFullCollection: true);
            using Process self = Process.GetCurrentProcess();
            self.Refresh();
            return new Sample(managed, self.WorkingSet64, SimulatedLibrary.OpenHandles, SystemHandleCount(self),
                self.Threads.Count);
        }

        public override string ToString() =>
            $"managed {Managed / 1024} KiB, resident {Resident / 1024} KiB, {LibraryHandles} library handles, "
            + $"{SystemHandles} {s_systemHandles}, {Threads} threads";
    }

    // What the process holds of the system: its kernel object handles on Windows,
    // its file descriptors elsewhere. Either grows with a leaked thread, event or file.
    private static readonly string s_systemHandles = OperatingSystem.IsWindows() ? "system handles" : "file descriptors";

    private static int SystemHandleCount(Process self) =>
        OperatingSystem.IsWindows() ? self.HandleCount
        : Directory.Exists("/proc/self/fd") ? Directory.GetFileSystemEntries("/proc/self/fd").Length : -1;

    // A component with its announcements dispatched, as a loop that runs promptly
    // delivers them: a pen event posted before its pen's announcement is
    // dispatched reaches no one.
    private static QelNet NewInstance(PenEventHandler handler)
    {
        Pump();
        var qel = new QelNet(new PassingClock());
        qel.m_onNewPen = qel.m_onPenDisconnect = qel.m_onPenReconnect = handler;
        Pump();
        return qel;
    }

    [Fact]
    public void AMillionEventsLeaveMemoryAndHandlesWhereWarmUpLeftThem()
    {
        int events = Figures.FromEnvironment("QEL_SOAK_EVENTS", 200_000);
        int warmUp = Math.Max(events / 10 / EventsPerInstance, 1) * EventsPerInstance;
        var pens = new SimulatedPen[Pens];
        for (int i = 0; i < Pens; i++)
        {
            pens[i] = SimulatedPen.Add((ulong)(0x5000 + i));
        }
        var random = new Random(20261222);
        long handlerCalls = 0;
        QelNet? qel = null;
        Sample? afterWarmUp = null;
        string id = "";
        long battery = 0, free = 0, used = 0, powerOff = 0;
        for (int n = 0; n < events + warmUp; n++)
        {
            if (n % EventsPerInstance == 0)
            {
                // The sample is taken at the same point of every instance's life.
                qel?.Dispose();
                qel = NewInstance(() => handlerCalls++);
                if (n == warmUp)
                {
                    afterWarmUp = Sample.Take();
                }
            }
            SimulatedPen pen = pens[random.Next(Pens)];
            switch (random.Next(6))
            {
                case 0:
                    pen.Disconnect();
                    break;
                case 1:
                    pen.Reconnect((uint)random.Next(1, 3));
                    break;
                case 2:
                    pen.SendRawData([1, 2, 3, 4], random.Next(2) == 0);
                    break;
                case 3:
                    pen.SendEvent(103, 1, 4);
                    break;
                case 4:
                    pen.SendError(-9);
                    break;
                default:
                    pen.SendEvent(107, 1, 2);
                    break;
            }
            if (n % EventsPerPump == EventsPerPump - 1)
            {
                Pump();
                if (qel!.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref powerOff))
                {
                    qel.SetAutoPowerOffForFirstConnectedPen((short)(n & 0x7FFF));
                }
            }
        }
        qel!.Dispose();
        qel = NewInstance(() => handlerCalls++);
        Sample atEnd = Sample.Take();
        qel.Dispose();
        Assert.NotNull(afterWarmUp);
        Sample start = afterWarmUp.Value;
        Figures.Report(m_output, $"[ soak     ] .NET {events} events, {handlerCalls} handler calls");
        Figures.Report(m_output, $"[ soak     ]   after warm-up: {start}");
        Figures.Report(m_output, $"[ soak     ]   at the end:    {atEnd}");
        Figures.Report(m_output, $"[ soak     ]   growth: managed {(atEnd.Managed - start.Managed) / 1024} KiB, "
            + $"resident {(atEnd.Resident - start.Resident) / 1024} KiB, library handles {(long)atEnd.LibraryHandles - start.LibraryHandles}, "
            + $"{s_systemHandles} {atEnd.SystemHandles - start.SystemHandles}");

        Assert.Equal(start.LibraryHandles, atEnd.LibraryHandles);
        Assert.Equal(0u, SimulatedLibrary.EventsOutstanding);
        Assert.True(atEnd.SystemHandles <= start.SystemHandles, $"{s_systemHandles} grew");
        Assert.True(atEnd.Managed - start.Managed < ManagedMargin, "managed memory grew");
        // A sanitizer runtime keeps freed memory in quarantine on purpose, so the
        // resident size says nothing about leaks there (its own checks do).
        if (Environment.GetEnvironmentVariable("ASAN_OPTIONS") is null)
        {
            Assert.True(atEnd.Resident - start.Resident < ResidentMargin, "resident memory grew");
        }
    }
}
