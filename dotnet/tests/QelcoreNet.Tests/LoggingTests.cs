using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Linq;
using System.Threading.Tasks;
using Microsoft.Extensions.Logging;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// What a PenManager given a logger factory logs: each kind of entry at its level, under its
/// event id, with the pen's identifier; a handler's exception logged and still contained; a
/// manager without a factory, or with every level off, logs nothing and works as before.
/// </summary>
public sealed class LoggingTests : SimulatedLibraryTest
{
    private const ulong PenId = 0x00a1b2c3d4e5f601;
    private const string PenIdText = "00a1b2c3d4e5f601";
    private const int NoMemory = -3;
    private const int DeviceFailure = -9;
    private const int NotEnoughQuota = 1816; // ERROR_NOT_ENOUGH_QUOTA: a queue full of posted messages

    private readonly RecordingLoggerFactory m_log = new();
    private readonly List<(object Sender, Exception Failure)> m_contained = new();
    private readonly Dictionary<string, Action<SimulatedPen, QelPen>> m_scenarios;
    // Whether the managers' posts to their thread are refused, as a full queue refuses them.
    private bool m_refusePosts;

    public LoggingTests()
    {
        MessageLoop.ContainedException += OnContained;
        m_scenarios = Scenarios();
    }

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) =>
        m_contained.Add((sender, (Exception)e.ExceptionObject));

    // A manager logging to the factory given, whose posts to its thread m_refusePosts refuses.
    private PenManager Create(RecordingLoggerFactory? log) =>
        new(new PenManagerOptions { LoggerFactory = log, PostResume = Post });

    private void Post(ComponentHandle component, nint context)
    {
        if (m_refusePosts)
        {
            throw new Win32Exception(NotEnoughQuota);
        }
        NativeProxy.PostResume(component, context);
    }

    // A manager logging to m_log, tracking the one simulated pen.
    private (PenManager Manager, SimulatedPen Simulated, QelPen Pen) TrackLogged()
    {
        SimulatedPen simulated = SimulatedPen.Add(PenId, "first");
        PenManager manager = Create(m_log);
        Pump();
        return (manager, simulated, Assert.Single(manager.Pens));
    }

    // Each scenario runs on a tracked pen; the code is that of its entry, where it has one.
    private Dictionary<string, Action<SimulatedPen, QelPen>> Scenarios() => new()
    {
        ["added"] = (_, _) => { },
        ["disconnected"] = (simulated, _) => Leave(simulated, removed: false),
        ["removed"] = (simulated, _) => Leave(simulated, removed: true),
        ["reconnected"] = (simulated, _) =>
        {
            Leave(simulated, removed: false);
            simulated.Reconnect(2);
            Pump();
        },
        ["pen error"] = (simulated, _) =>
        {
            simulated.SendError(DeviceFailure);
            Pump();
        },
        ["contained failure"] = (simulated, _) =>
        {
            Leave(simulated, removed: false);
            SimulatedLibrary.FailNext("QEL_DuplicateHandle", NoMemory);
            simulated.Reconnect();
            Pump();
        },
        ["post refused"] = (_, pen) =>
        {
            m_refusePosts = true;
            Task download = pen.DownloadFirmwareAsync(new byte[2 * QelPen.FirmwareChunkSize], 0x8000);
            Assert.Equal(NotEnoughQuota, Assert.IsType<Win32Exception>(download.Exception?.InnerException).NativeErrorCode);
        },
    };

    public static TheoryData<string, LogLevel, int, string?, int?> Entries => new()
    {
        { "added", LogLevel.Information, 1, PenIdText, null },
        { "disconnected", LogLevel.Information, 2, PenIdText, null },
        { "removed", LogLevel.Information, 2, PenIdText, null },
        { "reconnected", LogLevel.Information, 3, PenIdText, null },
        { "pen error", LogLevel.Warning, 4, PenIdText, DeviceFailure },
        // The reconnection whose identifier could not be read again: there is none to give.
        { "contained failure", LogLevel.Error, 6, null, NoMemory },
        { "post refused", LogLevel.Warning, 7, PenIdText, NotEnoughQuota },
    };

    [Theory]
    [MemberData(nameof(Entries))]
    public void EachEventIsLoggedAtItsLevelUnderItsIdWithThePen(string scenario, LogLevel level, int eventId,
        string? penId, int? code)
    {
        var (manager, simulated, pen) = TrackLogged();
        using (manager)
        {
            m_scenarios[scenario](simulated, pen);
        }

        LogEntry entry = Assert.Single(m_log.Entries, e => e.EventId.Id == eventId);
        Assert.Equal("Tavrex.Pen.PenManager", entry.Category);
        Assert.Equal(level, entry.Level);
        Assert.False(string.IsNullOrEmpty(entry.EventId.Name));
        Assert.Equal(penId, entry["PenId"]);
        if (code is not null)
        {
            Assert.Equal(code, entry["Code"]);
            Assert.False(string.IsNullOrEmpty((string?)entry["Error"]));
        }
        if (penId is not null)
        {
            Assert.Contains(penId, entry.Message);
        }
    }

    [Fact]
    public void ContainedFailureIsLoggedWithTheExceptionThatIsReported()
    {
        var (manager, simulated, _) = TrackLogged();
        using (manager)
        {
            m_scenarios["contained failure"](simulated, null!);
        }

        LogEntry entry = Assert.Single(m_log.Entries, e => e.Level == LogLevel.Error);
        (object sender, Exception failure) = Assert.Single(m_contained);
        Assert.Same(manager, sender);
        Assert.Same(failure, entry.Exception);
        Assert.Equal("QelError.NoMemory", entry["Error"]);
        Assert.Equal(failure.Source, entry["Operation"]);
    }

    [Fact]
    public void ThrowingHandlerIsLoggedWithItsExceptionAndStillContained()
    {
        SimulatedPen.Add(PenId);
        using var manager = new PenManager(m_log);
        var thrown = new InvalidOperationException("from the handler");
        var order = new List<string>();
        manager.PenAdded += (_, _) => throw thrown;
        MessageLoop.ContainedException += (_, _) => order.Add(m_log.Entries.Count(e => e.Level == LogLevel.Error) + " logged");
        Pump();

        LogEntry entry = Assert.Single(m_log.Entries, e => e.Level == LogLevel.Error);
        Assert.Equal(5, entry.EventId.Id);
        Assert.Same(thrown, entry.Exception);
        Assert.Equal(PenIdText, entry["PenId"]);
        Assert.Equal(nameof(PenManager.PenAdded), entry["Operation"]);
        Assert.Same(thrown, Assert.Single(m_contained).Failure);
        Assert.Equal(new[] { "1 logged" }, order); // logged before the application hears of it
    }

    // A logger that throws loses its own exception, never the failure that it was told of.
    [Fact]
    public void ALoggerThatThrowsHidesNeitherAHandlersExceptionNorAContainedFailure()
    {
        var (manager, simulated, _) = TrackLogged();
        using (manager)
        {
            var thrown = new InvalidOperationException("from the handler");
            manager.PenDisconnected += (_, _) => throw thrown;
            m_log.MinimumLevel = LogLevel.Error;
            m_log.Throws = new InvalidOperationException("from the logger");

            m_scenarios["contained failure"](simulated, null!);

            Assert.Equal(new[] { 5, 6 }, m_log.Entries.Where(e => e.Level == LogLevel.Error).Select(e => e.EventId.Id));
            Assert.Collection(m_contained,
                handler => Assert.Same(thrown, handler.Failure),
                contained => Assert.Equal(NoMemory, Assert.IsType<QelException>(contained.Failure).Code));
        }
    }

    // A handler that disposes of the manager, and so of the pen, before it throws: the identifier
    // logged was read before the handler ran.
    [Fact]
    public void HandlerThatDisposesTheManagerBeforeThrowingIsLoggedWithThePen()
    {
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var manager = new PenManager(m_log);
        Pump();
        manager.PenDisconnected += (sender, _) =>
        {
            ((PenManager)sender!).Dispose();
            throw new InvalidOperationException("after dispose");
        };

        Leave(simulated, removed: false);

        LogEntry entry = Assert.Single(m_log.Entries, e => e.EventId.Id == 5);
        Assert.Equal(PenIdText, entry["PenId"]);
        Assert.Equal(nameof(PenManager.PenDisconnected), entry["Operation"]);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public async Task DisposeWithWorkStillWaitingIsLoggedAtDebugWithWhatWaited()
    {
        var (manager, simulated, pen) = TrackLogged();
        Task<PenWriteAcknowledgement> write = pen.WriteAsync(new byte[] { 1, 2, 3 }, TestContext.Current.CancellationToken);
        Task download = pen.DownloadFirmwareAsync(new byte[2 * QelPen.FirmwareChunkSize], 0x8000,
            cancellationToken: TestContext.Current.CancellationToken);

        manager.Dispose();
        Pump();

        LogEntry entry = Assert.Single(m_log.Entries, e => e.EventId.Id == 8);
        Assert.Equal(LogLevel.Debug, entry.Level);
        Assert.Equal(1, entry["Writes"]);
        Assert.Equal(1, entry["Resumes"]);
        Assert.IsType<ObjectDisposedException>(write.Exception?.InnerException);
        await Assert.ThrowsAsync<ObjectDisposedException>(() => download);
        GC.KeepAlive(simulated);
    }

    [Fact]
    public void DisposeWithNothingWaitingLogsNothingMore()
    {
        var (manager, _, _) = TrackLogged();
        int before = m_log.Entries.Count;

        manager.Dispose();

        Assert.Equal(before, m_log.Entries.Count);
    }

    // Every scenario, with every level off (the recorder fails on an entry logged while off) and
    // without a factory: the events, the contained failures and the downloads work as before.
    [Theory]
    [InlineData(true)]
    [InlineData(false)]
    public void WithoutAFactoryOrWithEveryLevelOffNothingIsLoggedAndNothingBreaks(bool factory)
    {
        m_log.MinimumLevel = LogLevel.None;
        foreach ((string scenario, Action<SimulatedPen, QelPen> run) in m_scenarios)
        {
            SimulatedPen simulated = SimulatedPen.Add(PenId, "first");
            using (PenManager manager = Create(factory ? m_log : null))
            {
                var added = 0;
                manager.PenAdded += (_, _) => ++added;
                manager.PenDisconnected += (_, _) => throw new InvalidOperationException(scenario);
                Pump();
                Assert.Equal(1, added);
                run(simulated, Assert.Single(manager.Pens));
            }
            Pump();
            m_refusePosts = false;
            Assert.Equal(0u, SimulatedLibrary.OpenHandles);
            SimulatedLibrary.Reset(); // the next scenario's pen, alone
        }

        Assert.Empty(m_log.Entries);
        // The disconnections' handler, and the reconnection whose identifier could not be read.
        Assert.Equal(4, m_contained.Count(c => c.Failure is InvalidOperationException));
        Assert.Single(m_contained, c => c.Failure is QelException { Code: NoMemory });
    }
}
