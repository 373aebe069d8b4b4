using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A console program's async code on the thread that made the manager: MessageLoop.Run with
/// every await coming back to that thread, its event handlers, its progress reports, and the
/// threads a manager refuses, with messages that say what to do.
/// </summary>
public sealed class AsyncConsoleTests : SimulatedLibraryTest
{
    private const int Chunk = QelPen.FirmwareChunkSize;

    private readonly List<(object Sender, Exception Exception)> m_contained = new();

    public AsyncConsoleTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) =>
        m_contained.Add((sender, (Exception)e.ExceptionObject));

    // The library posts from its own thread, as a real one does: the loop must wake for it.
    private static async Task<(PenManager Manager, QelPen Pen)> TrackAsync(SimulatedPen simulated,
        PenManagerOptions? options = null)
    {
        SimulatedLibrary.SetAsync(true);
        var manager = options is null ? new PenManager() : new PenManager(options);
        var added = new TaskCompletionSource<QelPen>();
        manager.PenAdded += (_, e) => added.TrySetResult(e.Pen);
        QelPen pen = await added.Task;
        Assert.Equal(simulated.Id, pen.Id);
        return (manager, pen);
    }

    // Runs the function on a thread-pool thread, with no context of its own, and waits for it.
    private static T OnPoolThread<T>(Func<T> function)
    {
        T result = default!;
        ExceptionDispatchInfo? failure = null;
        using var done = new ManualResetEventSlim();
        ThreadPool.QueueUserWorkItem(_ =>
        {
            try
            {
                result = function();
            }
            catch (Exception exception)
            {
                failure = ExceptionDispatchInfo.Capture(exception);
            }
            finally
            {
                done.Set();
            }
        });
        done.Wait(TestContext.Current.CancellationToken);
        failure?.Throw();
        return result;
    }

    [Fact]
    public void AnAsyncBodyAwaitsAWriteThePowerOffDelayAndADownloadOnItsThread()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        byte[] firmware = new byte[2 * Chunk + 10];
        new Random(3).NextBytes(firmware);
        int thread = Environment.CurrentManagedThreadId;
        var resumedOn = new List<int>();


        MessageLoop.Run(async () =>
        {
            // A settle time that ends on a pool thread at once, so that the await must come back.
            var (manager, pen) = await TrackAsync(simulated, new PenManagerOptions { Clock = new PassingClock(elsewhere: true) });
            using (manager)
            {
                resumedOn.Add(Environment.CurrentManagedThreadId);
                PenWriteAcknowledgement written = await pen.WriteAsync(new byte[] { 1, 2, 3 });
                resumedOn.Add(Environment.CurrentManagedThreadId);
                Assert.Equal(3u, written.Bytes);

                await pen.SetAutoPowerOffDelayAsync(1234);
                resumedOn.Add(Environment.CurrentManagedThreadId);
                Assert.Equal(1234, pen.AutoPowerOffDelay);

                await pen.DownloadFirmwareAsync(firmware, 0x0800_0000);
                resumedOn.Add(Environment.CurrentManagedThreadId);
                Assert.Equal(firmware, simulated.ReadDownloadedFirmware());
            }
        });

        Assert.Equal(new[] { thread, thread, thread, thread }, resumedOn);
        Assert.Empty(m_contained);
    }

    [Fact]
    public void ProgressReportsArriveOnTheThreadInOrderAllBeforeTheDownloadCompletes()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        byte[] firmware = new byte[3 * Chunk + 100];
        int thread = Environment.CurrentManagedThreadId;
        var reports = new List<(int BytesSent, int Thread)>();
        int reportsWhenCompleted = -1;

        MessageLoop.Run(async () =>
        {
            var (manager, pen) = await TrackAsync(simulated);
            using (manager)
            {
                var progress = new Progress<FirmwareDownloadProgress>(
                    report => reports.Add((report.BytesSent, Environment.CurrentManagedThreadId)));
                Task download = pen.DownloadFirmwareAsync(firmware, 0x0800_0000, progress);
                // Runs the moment the task completes, before any continuation that is posted.
                _ = download.ContinueWith(_ => reportsWhenCompleted = reports.Count, CancellationToken.None,
                    TaskContinuationOptions.ExecuteSynchronously, TaskScheduler.Default);
                await download;
            }
        });

        Assert.Equal(new[] { (Chunk, thread), (2 * Chunk, thread), (3 * Chunk, thread), (firmware.Length, thread) },
            reports);
        Assert.Equal(4, reportsWhenCompleted);
        Assert.Empty(m_contained);
    }

    [Fact]
    public void AnAsyncEventHandlerComesBackToTheThreadAfterItsAwaitAndUsesThePen()
    {
        SimulatedPen.Add(0x11, "first");
        int thread = Environment.CurrentManagedThreadId;
        int resumedOn = 0;
        string name = "";

        MessageLoop.Run(async () =>
        {
            SimulatedLibrary.SetAsync(true);
            using var manager = new PenManager();
            var handled = new TaskCompletionSource();
            manager.PenAdded += async (_, e) =>
            {
                await Task.Delay(1); // completes on a timer thread
                resumedOn = Environment.CurrentManagedThreadId;
                name = e.Pen.Name;
                handled.SetResult();
            };
            await handled.Task;
        });

        Assert.Equal(thread, resumedOn);
        Assert.Equal("first", name);
        Assert.Empty(m_contained);
    }

    [Fact]
    public void AnAsyncEventHandlersExceptionIsContainedWithTheContextAsSender()
    {
        SimulatedPen.Add(0x11);
        var failure = new InvalidOperationException("after the await");
        SynchronizationContext? context = null;

        MessageLoop.Run(async () =>
        {
            context = SynchronizationContext.Current;
            using var manager = new PenManager();
            var thrown = new TaskCompletionSource();
            manager.PenAdded += async (_, _) =>
            {
                await Task.Yield();
                thrown.SetResult();
                throw failure;
            };
            await thrown.Task;
            await Task.Yield(); // the exception is posted behind the completion
        });

        var (sender, exception) = Assert.Single(m_contained);
        Assert.Same(context, sender);
        Assert.Same(failure, exception);
    }

    [Fact]
    public void TheBodysExceptionIsThrownUnwrappedAndTheThreadsContextIsRestored()
    {
        SynchronizationContext? before = SynchronizationContext.Current;
        var failure = new FormatException("the body failed");

        FormatException thrown = Assert.Throws<FormatException>(() => MessageLoop.Run(async () =>
        {
            await Task.Yield();
            throw failure;
        }));

        Assert.Same(failure, thrown);
        Assert.Same(before, SynchronizationContext.Current);
    }

    [Fact]
    public void ABodyThatEndsOnAnotherThreadStillEndsTheLoopAndGivesItsResult()
    {
        int result = MessageLoop.Run(async () =>
        {
            await Task.Delay(1).ConfigureAwait(false); // the rest runs on the thread pool
            return 42;
        });

        Assert.Equal(42, result);
    }

    [Fact]
    public void WorkPostedFromOtherThreadsRunsOnTheLoopsThreadInOrder()
    {
        int thread = Environment.CurrentManagedThreadId;
        var ran = new List<(int Value, int Thread)>();

        MessageLoop.Run(async () =>
        {
            SynchronizationContext context = SynchronizationContext.Current!;
            var last = new TaskCompletionSource();
            await Task.Run(() =>
            {
                for (int i = 0; i < 1000; ++i)
                {
                    context.Post(value => ran.Add(((int)value!, Environment.CurrentManagedThreadId)), i);
                }
                context.Post(_ => last.SetResult(), null);
            }, TestContext.Current.CancellationToken);
            await last.Task;
            int sent = 0;
            await Task.Run(() => context.Send(_ => sent = Environment.CurrentManagedThreadId, null),
                TestContext.Current.CancellationToken);
            Assert.Equal(thread, sent);
        });

        Assert.Equal(1000, ran.Count);
        for (int i = 0; i < ran.Count; ++i)
        {
            Assert.Equal((i, thread), ran[i]);
        }
    }

    [Fact]
    public void WorkLeftOrPostedAfterTheContextIsDisposedRunsOnTheThreadPool()
    {
        var context = new MessageLoopSynchronizationContext();
        using var left = new ManualResetEventSlim();
        using var late = new ManualResetEventSlim();
        bool leftOnPool = false, lateOnPool = false;

        context.Post(_ => { leftOnPool = Thread.CurrentThread.IsThreadPoolThread; left.Set(); }, null);
        context.Dispose();
        context.Post(_ => { lateOnPool = Thread.CurrentThread.IsThreadPoolThread; late.Set(); }, null);

        left.Wait(TestContext.Current.CancellationToken);
        late.Wait(TestContext.Current.CancellationToken);
        Assert.True(leftOnPool && lateOnPool);
        Assert.Equal(0, Pump()); // its window went, with the message that was on its way
    }

    [Fact]
    public void AContextIsDisposedOfOnItsOwnThreadOnly()
    {
        var context = new MessageLoopSynchronizationContext();
        try
        {
            InvalidOperationException exception = OnPoolThread(() => Assert.Throws<InvalidOperationException>(context.Dispose));
            Assert.Contains("on the thread that made it", exception.Message, StringComparison.Ordinal);
        }
        finally
        {
            context.Dispose();
        }
    }

    // Any program may post to a context's window, and the numbers are small.
    [Fact]
    public void AMessageNamingAnotherThreadsContextRunsNothingOfItsWork()
    {
        var here = (MessageLoopSynchronizationContext)SynchronizationContext.Current!;
        MessageLoopSynchronizationContext? there = null;
        int ranOn = 0;
        using var made = new ManualResetEventSlim();
        using var end = new ManualResetEventSlim();
        var other = new Thread(() =>
        {
            there = new MessageLoopSynchronizationContext();
            there.Post(_ => ranOn = Environment.CurrentManagedThreadId, null); // waits for that thread's dispatch
            made.Set();
            end.Wait(TestContext.Current.CancellationToken);
            there.Dispose();
        });
        other.Start();
        made.Wait(TestContext.Current.CancellationToken);

        NativeProxy.PostToContextWindow(Field<nint>(here, "m_window"), Field<nint>(there!, "m_number"));
        Pump();
        int ranBeforeItsThreadLetGo = ranOn;
        end.Set();
        other.Join();

        Assert.Equal(0, ranBeforeItsThreadLetGo);
    }

    private static T Field<T>(MessageLoopSynchronizationContext context, string name) =>
        (T)typeof(MessageLoopSynchronizationContext)
            .GetField(name, System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)!
            .GetValue(context)!;

    [Fact]
    public void AManagerMadeOnAPoolThreadWithNothingToDispatchIsRefusedWithWhatToDo()
    {
        SimulatedPen.Add(0x11);

        InvalidOperationException refused = OnPoolThread(() => Assert.Throws<InvalidOperationException>(() => new PenManager()));

        Assert.Contains("thread-pool thread", refused.Message, StringComparison.Ordinal);
        Assert.Contains("no event would arrive", refused.Message, StringComparison.Ordinal);
        Assert.Contains("MessageLoop.Run(async () =>", refused.Message, StringComparison.Ordinal);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void APoolThreadInsideMessageLoopRunMakesAManagerThatHearsItsPens()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);

        ulong id = OnPoolThread(() => MessageLoop.Run(async () =>
        {
            var (manager, pen) = await TrackAsync(simulated);
            using (manager)
            {
                return pen.Id;
            }
        }));

        Assert.Equal(simulated.Id, id);
    }

    [Fact]
    public void TheWrongThreadMessageNamesBothThreadsAndTheFix()
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        using (manager)
        {
            int creating = Environment.CurrentManagedThreadId;
            InvalidOperationException? wrong = null;
            var caller = new Thread(() => wrong = Assert.Throws<InvalidOperationException>(() => pen.BatteryLevel))
            {
                Name = "the caller",
            };
            caller.Start();
            caller.Join();

            Assert.NotNull(wrong);
            Assert.Contains($"used on the thread that created it, where its pen events are dispatched: managed thread {creating} ",
                wrong.Message, StringComparison.Ordinal);
            Assert.Contains($"This call came from managed thread {caller.ManagedThreadId} \"the caller\".", wrong.Message,
                StringComparison.Ordinal);
            Assert.Contains("ConfigureAwait(false)", wrong.Message, StringComparison.Ordinal);
            Assert.Contains("MessageLoop.Run(async () =>", wrong.Message, StringComparison.Ordinal);
        }
    }
}
