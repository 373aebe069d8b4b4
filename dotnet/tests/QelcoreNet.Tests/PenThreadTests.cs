using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Extensions.Time.Testing;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A manager on a pen thread of its own (PenManager.StartAsync): its members from any thread,
/// its events where the application chose, its release from any thread, and the asynchronous
/// forms of the commands that wait on the pen.
/// </summary>
public sealed class PenThreadTests : SimulatedLibraryTest
{
    private const string PenThreadName = "Qelcore pen thread";
    private static readonly TimeSpan s_patience = TimeSpan.FromSeconds(30);

    private static T Await<T>(Task<T> task)
    {
        Assert.True(task.Wait(s_patience, TestContext.Current.CancellationToken), "the task did not end");
        return task.Result;
    }

    private static void Await(Task task) => Assert.True(task.Wait(s_patience, TestContext.Current.CancellationToken), "the task did not end");

    // Started where the given context is current, as a UI thread's would be.
    private static PenManager StartUnder(SynchronizationContext context, bool eventsOnPenThread)
    {
        SynchronizationContext? previous = SynchronizationContext.Current;
        SynchronizationContext.SetSynchronizationContext(context);
        try
        {
            return Await(PenManager.StartAsync(new PenManagerOptions { RaiseEventsOnPenThread = eventsOnPenThread }));
        }
        finally
        {
            SynchronizationContext.SetSynchronizationContext(previous);
        }
    }

    // Started where no context takes the events, and waits for the pen to be announced; its
    // settle waits on the clock given, where one is.
    private static (PenManager Manager, QelPen Pen) StartTracking(SimulatedPen simulated, bool eventsOnPenThread = true,
        TimeProvider? clock = null)
    {
        var added = new TaskCompletionSource<QelPen>(TaskCreationOptions.RunContinuationsAsynchronously);
        PenManager manager = Await(PenManager.StartAsync(new PenManagerOptions
        {
            RaiseEventsOnPenThread = eventsOnPenThread,
            Clock = clock ?? TimeProvider.System,
        }));
        manager.PenAdded += (_, e) => added.TrySetResult(e.Pen);
        // The pens already present may have been announced before the handler was added.
        if (manager.Pens.Count == 0)
        {
            Await(added.Task);
        }
        QelPen pen = Assert.Single(manager.Pens);
        Assert.Equal(simulated.Id, pen.Id);
        return (manager, pen);
    }

    [Fact]
    public void ItsMembersWorkFromSeveralThreadsAtOnce()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        simulated["BatteryLevel"] = 321;
        byte[] firmware = new byte[2 * QelPen.FirmwareChunkSize + 7];
        new Random(5).NextBytes(firmware);
        var (manager, pen) = StartTracking(simulated);
        var progressThreads = new ConcurrentBag<string?>();
        var progress = new SynchronousProgress(_ => progressThreads.Add(Thread.CurrentThread.Name));

        CancellationToken token = TestContext.Current.CancellationToken;
        Task<ushort[]>[] readers = Enumerable.Range(0, 4)
            .Select(_ => Task.Run(() => Enumerable.Range(0, 200).Select(_ => pen.BatteryLevel).ToArray(), token))
            .ToArray();
        Task<PenWriteAcknowledgement> write = Task.Run(() => pen.WriteAsync(new byte[] { 1, 2, 3 }, token), token);
        Task download = Task.Run(() => pen.DownloadFirmwareAsync(firmware, 0x0800_0000, progress, token), token);

        foreach (Task<ushort[]> reader in readers)
        {
            Assert.All(Await(reader), level => Assert.Equal(321, level));
        }
        Assert.Equal(3u, Await(write).Bytes);
        Await(download);
        Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
        // Reported where the download runs: the pen thread.
        Assert.Equal(Enumerable.Repeat<string?>(PenThreadName, 3), progressThreads);
        Await(manager.DisposeAsync().AsTask());
    }

    [Fact]
    public void AFailureOfTheLibraryIsThrownToTheCallingThreadAsThrown()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = StartTracking(simulated);
        SimulatedLibrary.FailNext("QEL_PenGetBatteryLevel", (int)QelError.Device);

        QelException failure = Assert.Throws<QelException>(() => pen.BatteryLevel);

        Assert.Equal(QelError.Device, failure.Error);
        // The stack of the pen thread, where it was thrown, is kept.
        Assert.Contains("NativeProxy", failure.StackTrace, StringComparison.Ordinal);
        manager.Dispose();
    }

    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void EventsAreRaisedOnTheContextOfTheStartOrOnThePenThread(bool eventsOnPenThread)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        using var context = new QueueContext();
        PenManager manager = StartUnder(context, eventsOnPenThread);
        var raised = new TaskCompletionSource<(int Thread, string? Name, ulong Id, int Pens)>(
            TaskCreationOptions.RunContinuationsAsynchronously);
        // Synchronous members inside the handler: the pen thread never waits for the context.
        manager.RawDataReceived += (_, e) => raised.TrySetResult(
            (Environment.CurrentManagedThreadId, Thread.CurrentThread.Name, e.Pen.Id, manager.Pens.Count));
        Assert.Single(WaitForPens(manager, context));

        simulated.SendRawData(new byte[] { 9 });
        if (!eventsOnPenThread)
        {
            context.RunUntil(raised.Task);
        }
        var (thread, name, id, pens) = Await(raised.Task);

        if (eventsOnPenThread)
        {
            Assert.Equal(PenThreadName, name);
        }
        else
        {
            Assert.Equal(Environment.CurrentManagedThreadId, thread);
        }
        Assert.Equal(simulated.Id, id);
        Assert.Equal(1, pens);
        manager.Dispose();
    }

    // The pen's own events, of a removal here, are raised where the manager's are, right after
    // them, with the same arguments; the pen has left before either runs.
    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void APensOwnEventsAreRaisedWhereTheManagersAreWithTheSameArguments(bool eventsOnPenThread)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        using var context = new QueueContext();
        PenManager manager = StartUnder(context, eventsOnPenThread);
        QelPen pen = Assert.Single(WaitForPens(manager, context));
        var raised = new ConcurrentQueue<(string Who, int Thread, object Sender, PenEventArgs Args, int Pens)>();
        var removed = new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously);
        manager.PenRemoved += (sender, e) =>
            raised.Enqueue(("manager", Environment.CurrentManagedThreadId, sender!, e, manager.Pens.Count));
        pen.Removed += (sender, e) =>
        {
            raised.Enqueue(("pen", Environment.CurrentManagedThreadId, sender!, e, manager.Pens.Count));
            removed.TrySetResult();
        };

        simulated.Remove();
        if (!eventsOnPenThread)
        {
            context.RunUntil(removed.Task);
        }
        Await(removed.Task);

        var (ofManager, ofPen) = (raised.ElementAt(0), raised.ElementAt(1));
        Assert.Equal(("manager", "pen"), (ofManager.Who, ofPen.Who));
        Assert.Same(manager, ofManager.Sender);
        Assert.Same(pen, ofPen.Sender);
        Assert.Same(ofManager.Args, ofPen.Args);
        Assert.Same(pen, ofPen.Args.Pen);
        Assert.Equal(ofManager.Thread, ofPen.Thread);
        if (!eventsOnPenThread)
        {
            Assert.Equal(Environment.CurrentManagedThreadId, ofPen.Thread);
        }
        Assert.Equal((0, 0), (ofManager.Pens, ofPen.Pens));
        Assert.False(pen.IsTracked);
        Assert.False(manager.TryGetPen(0x11, out _));
        manager.Dispose();
    }

    // The pens, once announced; the context's posted events run meanwhile.
    private static IReadOnlyList<QelPen> WaitForPens(PenManager manager, QueueContext context)
    {
        var deadline = DateTime.UtcNow + s_patience;
        while (manager.Pens.Count == 0 && DateTime.UtcNow < deadline)
        {
            context.RunPending();
            Thread.Sleep(1);
        }
        return manager.Pens;
    }

    [Fact]
    public void AnEventPostedToTheContextIsNotRaisedOnceTheManagerIsDisposed()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        using var context = new QueueContext();
        SynchronizationContext? previous = SynchronizationContext.Current;
        SynchronizationContext.SetSynchronizationContext(context);
        PenManager manager = Await(PenManager.StartAsync());
        SynchronizationContext.SetSynchronizationContext(previous);
        Assert.Single(WaitForPens(manager, context));
        int raised = 0;
        manager.RawDataReceived += (_, _) => ++raised;
        simulated.SendRawData(new byte[] { 1 });
        Assert.True(SpinWait.SpinUntil(() => context.Pending > 0, s_patience));

        manager.Dispose();
        context.RunPending();

        Assert.Equal(0, raised);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    public static TheoryData<string> Releases => new() { "Dispose", "DisposeAsync" };

    [Theory]
    [MemberData(nameof(Releases))]
    public void AReleaseFromAnotherThreadLeavesNoHandleOpenWhenItReturns(string release)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = StartTracking(simulated);
        Assert.NotEqual(0u, SimulatedLibrary.OpenHandles);

        uint open = Await(Task.Run(async () =>
        {
            if (release == "Dispose")
            {
                manager.Dispose();
            }
            else
            {
                await manager.DisposeAsync();
            }
            return SimulatedLibrary.OpenHandles;
        }, TestContext.Current.CancellationToken));

        Assert.Equal(0u, open);
        Assert.Throws<ObjectDisposedException>(() => pen.BatteryLevel);
        Assert.Throws<ObjectDisposedException>(() => manager.Pens);
    }

    [Fact]
    public void DisposeAsyncOfAManagerOnItsCreatingThreadReleasesWithinTheCall()
    {
        var (manager, _) = Track(SimulatedPen.Add(0x11));

        ValueTask disposing = manager.DisposeAsync();

        Assert.True(disposing.IsCompletedSuccessfully);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void AReleaseThatAHandlerOnThePenThreadHandsOverIsMadeBeforeTheThreadEnds()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, _) = StartTracking(simulated);
        var disposed = new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously);
        manager.RawDataReceived += (_, _) =>
        {
            manager.Dispose();
            disposed.SetResult();
        };

        simulated.SendRawData(new byte[] { 1 });
        Await(disposed.Task);
        Await(manager.DisposeAsync().AsTask());

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void AFailedConstructionIsThrownByStartAsyncWithNothingLeftOpen()
    {
        SimulatedPen.Add(0x11);
        SimulatedLibrary.FailNext("QEL_ManagerPopulate", (int)QelError.Device);

        var failure = Assert.Throws<AggregateException>(() => PenManager.StartAsync().Wait(s_patience, TestContext.Current.CancellationToken));

        Assert.Equal(QelError.Device, Assert.IsType<QelException>(failure.InnerException).Error);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void CancellingThePowerOffSettleEndsTheWaitAndLeavesTheDelaySet()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        // Its time never passes: only the cancellation can end the wait.
        var (manager, pen) = Track(simulated, new PenManagerOptions { Clock = new FakeTimeProvider() });
        using (manager)
        {
            using var cancellation = new CancellationTokenSource();

            Task settle = pen.SetAutoPowerOffDelayAsync(77, cancellation.Token);
            Assert.False(settle.IsCompleted);
            cancellation.Cancel();

            Assert.True(settle.IsCanceled);
            Assert.Equal(77, pen.AutoPowerOffDelay);
        }
    }

    // The pen thread's manager takes the clock of its options as one of the calling thread does.
    [Fact]
    public void APenThreadsPowerOffSettleWaitsOnTheClockOfItsOptions()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var clock = new PassingClock();
        var (manager, pen) = StartTracking(simulated, clock: clock);
        using (manager)
        {
            Await(pen.SetAutoPowerOffDelayAsync(88, TestContext.Current.CancellationToken));

            Assert.Equal(TimeSpan.FromMilliseconds(500), clock.Passed);
            Assert.Equal(88UL, simulated["AutoPowerOffDelay"]);
        }
    }

    [Fact]
    public void APowerOffDelayWhoseTokenIsCancelledAlreadyIsNotSet()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            int calls = SimulatedLibrary.CallCount("QEL_PenSetAutoPowerOffDelay");

            Task settle = pen.SetAutoPowerOffDelayAsync(77, new CancellationToken(canceled: true));

            Assert.True(settle.IsCanceled);
            Assert.Equal(calls, SimulatedLibrary.CallCount("QEL_PenSetAutoPowerOffDelay"));
        }
    }

    // Each asynchronous command, the simulated value it changes and that value after one call.
    private static readonly Dictionary<string, (Func<QelPen, Task> Call, string Function, string Value, ulong After)> s_commands = new()
    {
        ["ResetAsync"] = (p => p.ResetAsync(), "QEL_PenReset", "ResetCount", 1),
        ["SynchronizeAsync"] = (p => p.SynchronizeAsync(), "QEL_PenSynchronize", "SynchronizeCount", 1),
        ["ClearMemoryAsync"] = (p => p.ClearMemoryAsync(), "QEL_PenClearMemory", "ClearMemoryCount", 1),
        ["GetImageAsync"] = (GetOneImageAsync, "QEL_PenGetImage", "LastImageSize", 2),
    };

    private static async Task GetOneImageAsync(QelPen pen)
    {
        // Not back to the test thread's context, which nothing dispatches while the test waits.
        using PenImage image = await pen.GetImageAsync(1, 2).ConfigureAwait(false);
        Assert.Equal(1, image.Offset);
    }

    public static TheoryData<string, bool> CommandsAndModes =>
        new(s_commands.Keys.SelectMany(command => new[] { (command, false), (command, true) }));

    [Theory]
    [MemberData(nameof(CommandsAndModes))]
    public void AnAsynchronousCommandHasItsEffectAndItsFailureInItsTask(string command, bool onPenThread)
    {
        var (call, function, value, after) = s_commands[command];
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = onPenThread ? StartTracking(simulated) : Track(simulated);
        using (manager)
        {
            Task done = call(pen);
            // A manager of its creating thread has made the call within the method.
            Assert.True(onPenThread || done.IsCompleted);
            Await(done);
            Assert.Equal(after, simulated[value]);

            SimulatedLibrary.FailNext(function, (int)QelError.NotConnected);
            Task failed = call(pen);
            var failure = Assert.Throws<AggregateException>(() => failed.Wait(s_patience, TestContext.Current.CancellationToken));
            Assert.Equal(QelError.NotConnected, Assert.IsType<QelException>(failure.InnerException).Error);
        }
    }

    // Reports on the thread that reports, unlike Progress<T>, which posts.
    private sealed class SynchronousProgress(Action<FirmwareDownloadProgress> report) : IProgress<FirmwareDownloadProgress>
    {
        public void Report(FirmwareDownloadProgress value) => report(value);
    }

    // An application's context: posted work waits until its thread (the test's) runs it.
    private sealed class QueueContext : SynchronizationContext, IDisposable
    {
        private readonly BlockingCollection<(SendOrPostCallback Work, object? State)> m_work = new();

        internal int Pending => m_work.Count;

        public override void Post(SendOrPostCallback d, object? state) => m_work.Add((d, state));

        public override void Send(SendOrPostCallback d, object? state) =>
            throw new InvalidOperationException("the pen thread must never wait for the application's thread");

        internal void RunPending()
        {
            while (m_work.TryTake(out var work))
            {
                work.Work(work.State);
            }
        }

        internal void RunUntil(Task task)
        {
            var deadline = DateTime.UtcNow + s_patience;
            while (!task.IsCompleted && DateTime.UtcNow < deadline)
            {
                if (m_work.TryTake(out var work, 10))
                {
                    work.Work(work.State);
                }
            }
        }

        public void Dispose()
        {
            RunPending();
            m_work.Dispose();
        }
    }
}
