using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// QelPen.DownloadFirmwareAsync through the simulation: the firmware arrives whole, in chunks at
/// consecutive addresses with their progress, while the manager's thread goes on dispatching;
/// cancellation, failures and the manager's Dispose end it, never leaving it waiting.
/// </summary>
public sealed class FirmwareDownloadTests : SimulatedLibraryTest
{
    private const uint Address = 0x0800_0000;
    private const int Chunk = QelPen.FirmwareChunkSize;

    private readonly List<Exception> m_contained = new();

    public FirmwareDownloadTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        Assert.Empty(m_contained);
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    // Told on the calling thread at once, unlike Progress<T>, which posts to a context.
    private sealed class Recorder(Action<FirmwareDownloadProgress> report) : IProgress<FirmwareDownloadProgress>
    {
        public void Report(FirmwareDownloadProgress value) => report(value);
    }

    // Three whole chunks and a short one, bytes that differ from their neighbours.
    private static byte[] Firmware(int length = 3 * Chunk + 100, int seed = 7)
    {
        var bytes = new byte[length];
        new Random(seed).NextBytes(bytes);
        return bytes;
    }

    private static (PenManager Manager, QelPen Pen, SimulatedPen Simulated) Track()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        return (manager, pen, simulated);
    }

    // Dispatches until the download has ended; a download that waits while nothing is left
    // to dispatch would wait for ever.
    private static void RunToEnd(Task download)
    {
        while (!download.IsCompleted)
        {
            Assert.True(Pump() > 0, "the download waits for something the thread never dispatches");
        }
    }

    // The test run's token, which the test never cancels itself.
    private static Task Download(QelPen pen, byte[] firmware, uint address, IProgress<FirmwareDownloadProgress>? progress = null) =>
        pen.DownloadFirmwareAsync(firmware, address, progress, TestContext.Current.CancellationToken);

    private static Exception FailureOf(Task download)
    {
        Assert.True(download.IsFaulted, $"the download ended {download.Status}");
        return Assert.Single(download.Exception!.InnerExceptions);
    }

    [Fact]
    public void FirmwareArrivesWholeInChunksAtConsecutiveAddressesWithExactProgress()
    {
        byte[] firmware = Firmware();
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            var progress = new List<FirmwareDownloadProgress>();

            Task download = Download(pen, firmware, Address, new Recorder(progress.Add));

            // The call returns after the first chunk; the rest waits for the thread's dispatches.
            Assert.False(download.IsCompleted);
            Assert.Equal(new[] { new FirmwareDownloadProgress(Chunk, firmware.Length) }, progress);
            RunToEnd(download);

            Assert.True(download.IsCompletedSuccessfully);
            Assert.Equal(
                new[] { Chunk, 2 * Chunk, 3 * Chunk, firmware.Length }.Select(sent => new FirmwareDownloadProgress(sent, firmware.Length)),
                progress);
            Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
            Assert.Equal(Address, simulated.DownloadedFirmwareAddress);
            Assert.Equal((ulong)firmware.Length, simulated["DfuBytes"]);
            Assert.Equal(4UL, simulated["DfuDownloadCount"]);
            Assert.Equal(Address + 3 * Chunk, simulated["DfuLastAddress"]);
            Assert.Equal(100UL, simulated["DfuLastSize"]);
            Assert.Equal(1, SimulatedLibrary.CallCount("QEL_DfuDetach"));
            Assert.Equal(0, SimulatedLibrary.CallCount("QEL_DfuAbort"));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        }
    }

    [Theory]
    [InlineData(1, Address)]
    [InlineData(Chunk, Address)]
    [InlineData(Chunk + 1, 0u)]
    [InlineData(2, uint.MaxValue - 1)] // the last byte at the last address
    public void FirmwareOfAnySizeArrivesIntact(int length, uint address)
    {
        byte[] firmware = Firmware(length);
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            Task download = Download(pen, firmware, address);
            RunToEnd(download);
            Assert.True(download.IsCompletedSuccessfully);
            Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
            Assert.Equal(address, simulated.DownloadedFirmwareAddress);
        }
    }

    [Theory]
    [InlineData(0, 0u)]
    [InlineData(2, uint.MaxValue)]
    [InlineData(Chunk, uint.MaxValue - Chunk + 2)]
    public void FirmwareThatIsEmptyOrRunsPastTheLastAddressIsRefusedWithoutLibraryCall(int length, uint address)
    {
        var (manager, pen, _) = Track();
        using (manager)
        {
            uint calls = SimulatedLibrary.TotalCalls;
            Assert.ThrowsAny<ArgumentException>(() => { _ = Download(pen, new byte[length], address); });
            Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        }
    }

    [Fact]
    public void PenEventsAreDispatchedBetweenTheChunks()
    {
        byte[] firmware = Firmware();
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            var log = new List<string>();
            manager.PenAdded += (_, e) => log.Add("added " + e.Pen.IdText);
            Task download = Download(pen, firmware, Address, new Recorder(p => log.Add("sent " + p.BytesSent)));

            SimulatedPen.Add(0x22); // queued behind the resume of the second chunk
            RunToEnd(download);

            Assert.Equal(
                new[] { "sent 4096", "sent 8192", "added 0000000000000022", "sent 12288", "sent 12388" }, log);
            Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
        }
    }

    // A context that only counts what is handed to it, as a UI framework's would queue it.
    private sealed class CountingContext : SynchronizationContext
    {
        public int Posts { get; private set; }

        public override void Post(SendOrPostCallback d, object? state) => Posts++;

        public override void Send(SendOrPostCallback d, object? state) => Posts++;
    }

    // The way back is the component's own on every thread: a thread's context, where it has
    // one, is not asked to run the chunks.
    [Fact]
    public void ThreadsOwnContextIsNotWhereTheDownloadContinues()
    {
        byte[] firmware = Firmware();
        var (manager, pen, simulated) = Track();
        SynchronizationContext? previous = SynchronizationContext.Current;
        var context = new CountingContext();
        SynchronizationContext.SetSynchronizationContext(context);
        try
        {
            using (manager)
            {
                Task download = Download(pen, firmware, Address);
                RunToEnd(download);
                Assert.True(download.IsCompletedSuccessfully);
                Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
            }
        }
        finally
        {
            SynchronizationContext.SetSynchronizationContext(previous);
        }
        Assert.Equal(0, context.Posts);
    }

    [Fact]
    public void PensOfOneManagerDownloadAtTheSameTimeEachItsOwnFirmware()
    {
        SimulatedPen first = SimulatedPen.Add(0x11);
        SimulatedPen second = SimulatedPen.Add(0x22);
        using var manager = new PenManager();
        Pump();
        byte[] one = Firmware(seed: 1);
        byte[] other = Firmware(2 * Chunk, seed: 2);

        Task downloads = Task.WhenAll(
            Download(manager.Pens[0], one, Address),
            Download(manager.Pens[1], other, 0));
        RunToEnd(downloads);

        Assert.True(downloads.IsCompletedSuccessfully);
        Assert.Equal(one, first.ReadDownloadedFirmware());
        Assert.Equal(other, second.ReadDownloadedFirmware());
    }

    [Fact]
    public void CancellationBeforeTheStartSendsNothing()
    {
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            uint calls = SimulatedLibrary.TotalCalls;
            Task download = pen.DownloadFirmwareAsync(Firmware(), Address, cancellationToken: new CancellationToken(canceled: true));
            Assert.True(download.IsCanceled);
            Assert.Equal(calls, SimulatedLibrary.TotalCalls);
            Assert.Equal(0UL, simulated["DfuDetached"]);
        }
    }

    [Fact]
    public void CancellationMidwayAbortsAndLeavesThePenReadyForTheNextDownload()
    {
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            using var cancellation = new CancellationTokenSource();
            var progress = new Recorder(p =>
            {
                if (p.BytesSent == 2 * Chunk)
                {
                    cancellation.Cancel();
                }
            });

            Task download = pen.DownloadFirmwareAsync(Firmware(), Address, progress, cancellation.Token);
            RunToEnd(download);

            Assert.True(download.IsCanceled);
            Assert.Equal(2UL, simulated["DfuDownloadCount"]);
            Assert.Equal(1, SimulatedLibrary.CallCount("QEL_DfuAbort"));
            Assert.Equal(0UL, simulated["DfuDetached"]);
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
            Assert.True(pen.IsConnected);

            byte[] next = Firmware(seed: 9);
            Task again = Download(pen, next, Address);
            RunToEnd(again);
            Assert.True(again.IsCompletedSuccessfully);
            Assert.Equal(next, simulated.ReadDownloadedFirmware());
        }
    }

    // What ends a download half-way, and the failure it ends with; each aborts.
    // A progress handler's own ObjectDisposedException (a form closed meanwhile, say) is a
    // failure like any other: only the manager's disposal leaves the pen unaborted.
    public static TheoryData<string> MidwayFailures => new()
    {
        "library", "disconnection", "removal", "progress handler", "progress handler's own ObjectDisposedException",
    };

    [Theory]
    [MemberData(nameof(MidwayFailures))]
    public void FailureMidwayAbortsAndEndsTheTaskWithIt(string cause)
    {
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            Exception thrown = cause == "progress handler's own ObjectDisposedException"
                ? new ObjectDisposedException("a closed form")
                : new InvalidOperationException("the handler failed");
            var progress = new Recorder(p =>
            {
                if (p.BytesSent != Chunk)
                {
                    return;
                }
                switch (cause)
                {
                    case "library":
                        SimulatedLibrary.FailNext("QEL_DfuDownload", (int)QelError.Device);
                        break;
                    case "disconnection":
                        simulated.Disconnect();
                        break;
                    case "removal":
                        simulated.Remove();
                        break;
                    default:
                        throw thrown;
                }
            });

            Task download = Download(pen, Firmware(), Address, progress);
            RunToEnd(download);

            Exception failure = FailureOf(download);
            switch (cause)
            {
                case "library":
                    Assert.Equal(QelError.Device, Assert.IsType<QelException>(failure).Error);
                    Assert.Equal(0UL, simulated["DfuDetached"]); // the abort reached the pen
                    break;
                case "disconnection":
                    Assert.Equal(QelError.NotConnected, Assert.IsType<QelException>(failure).Error);
                    Assert.False(pen.IsConnected);
                    break;
                case "removal":
                    Assert.Equal(QelError.PenRemoved, Assert.IsType<QelException>(failure).Error);
                    break;
                default:
                    Assert.Same(thrown, failure);
                    Assert.Equal(0UL, simulated["DfuDetached"]);
                    break;
            }
            // A removed pen has left with its handles: nothing is left to abort.
            Assert.Equal(cause == "removal" ? 0 : 1, SimulatedLibrary.CallCount("QEL_DfuAbort"));
            Assert.Equal(cause != "removal", pen.IsTracked);
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        }
    }

    [Fact]
    public void ASecondDownloadToAPenThatDownloadsIsRefusedAndTheFirstArrivesWhole()
    {
        byte[] firmware = Firmware(seed: 1);
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            Task first = Download(pen, firmware, Address);
            uint calls = SimulatedLibrary.TotalCalls;

            // The first waits between two chunks: a second detach would wipe what it sent.
            Assert.Throws<InvalidOperationException>(() => { _ = Download(pen, Firmware(seed: 2), Address); });
            Assert.Equal(calls, SimulatedLibrary.TotalCalls);
            RunToEnd(first);

            Assert.True(first.IsCompletedSuccessfully);
            Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
            Assert.Equal(1, SimulatedLibrary.CallCount("QEL_DfuDetach"));
        }
    }

    // How a first download ends, after which the pen takes the next one.
    public static TheoryData<string> DownloadEnds => new() { "completed", "detach refused", "failed midway", "cancelled midway" };

    [Theory]
    [MemberData(nameof(DownloadEnds))]
    public void OnceADownloadHasEndedThePenTakesTheNext(string end)
    {
        var (manager, pen, simulated) = Track();
        using (manager)
        {
            using var cancellation = new CancellationTokenSource();
            var progress = new Recorder(p =>
            {
                if (p.BytesSent == Chunk && end == "failed midway")
                {
                    SimulatedLibrary.FailNext("QEL_DfuDownload", (int)QelError.Device);
                }
                if (p.BytesSent == Chunk && end == "cancelled midway")
                {
                    cancellation.Cancel();
                }
            });
            if (end == "detach refused")
            {
                SimulatedLibrary.FailNext("QEL_DfuDetach", (int)QelError.BadState);
            }
            Task first = pen.DownloadFirmwareAsync(Firmware(seed: 1), Address, progress, cancellation.Token);
            RunToEnd(first);
            Assert.Equal(end == "completed", first.IsCompletedSuccessfully);

            byte[] next = Firmware(seed: 2);
            Task again = Download(pen, next, Address);
            RunToEnd(again);

            Assert.True(again.IsCompletedSuccessfully);
            Assert.Equal(next, simulated.ReadDownloadedFirmware());
        }
    }

    [Fact]
    public void RefusedDetachEndsTheTaskWithoutDownloadOrAbort()
    {
        var (manager, pen, _) = Track();
        using (manager)
        {
            SimulatedLibrary.FailNext("QEL_DfuDetach", (int)QelError.BadState);
            Task download = Download(pen, Firmware(), Address);
            Assert.Equal(QelError.BadState, Assert.IsType<QelException>(FailureOf(download)).Error);
            Assert.Equal(0, SimulatedLibrary.CallCount("QEL_DfuDownload"));
            Assert.Equal(0, SimulatedLibrary.CallCount("QEL_DfuAbort"));
        }
    }

    // Where the manager is disposed of while the download waits for a dispatch.
    public static TheoryData<string> Disposals => new() { "between dispatches", "from the progress handler", "from another thread" };

    [Theory]
    [MemberData(nameof(Disposals))]
    public void DisposeMidwayEndsTheTaskWithObjectDisposedAndReleasesEverything(string where)
    {
        var (manager, pen, simulated) = Track();
        var progress = new Recorder(p =>
        {
            if (where == "from the progress handler" && p.BytesSent == 2 * Chunk)
            {
                manager.Dispose();
            }
        });

        Task download = Download(pen, Firmware(), Address, progress);
        switch (where)
        {
            case "between dispatches":
                manager.Dispose();
                break;
            case "from another thread":
                Assert.Null(EndedThread.Run(manager.Dispose));
                break;
        }
        Pump(); // the resume, or the release handed to this thread

        // Work that waited is not lost: it ends, elsewhere if it must, within a bounded wait.
        Assert.True(((IAsyncResult)download).AsyncWaitHandle.WaitOne(TimeSpan.FromSeconds(30)), "the download never ended");
        Assert.IsType<ObjectDisposedException>(FailureOf(download));
        Assert.Equal(0, SimulatedLibrary.CallCount("QEL_DfuAbort"));
        Assert.True(simulated["DfuDownloadCount"] <= 2);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }
}
