using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Calls on the wrong thread, after or during disposal, from handlers that misbehave,
/// and on pens that left behind the component's back: each gets a clear exception or
/// is contained and reported, never a crash or a leak.
/// </summary>
public sealed class BadUseTests : SimulatedLibraryTest
{
    private readonly ITestOutputHelper m_output;
    private readonly ConcurrentQueue<Exception> m_contained = new();

    public BadUseTests(ITestOutputHelper output)
    {
        m_output = output;
        MessageLoop.ContainedException += OnContained;
    }

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Enqueue((Exception)e.ExceptionObject);

    private static readonly (string Name, Action<QelNet> Call)[] s_calls =
    [
        ("IsConnected", q => q.IsConnected()),
        ("GetFirstConnectedPenParams", q =>
        {
            string id = "";
            long a = 0, b = 0, c = 0, d = 0;
            q.GetFirstConnectedPenParams(ref id, ref a, ref b, ref c, ref d);
        }),
        ("SetAutoPowerOffForFirstConnectedPen", q => q.SetAutoPowerOffForFirstConnectedPen(-1)),
    ];

    private static Exception? OnOtherThread(Action action) => EndedThread.Run(action);

    /// <summary>One misuse: sets it up, commits it, and checks what came of it.</summary>
    private sealed record Case(string Name, Action<BadUseTests> Run);

    private static IEnumerable<Case> Cases()
    {
        foreach ((string name, Action<QelNet> call) in s_calls)
        {
            yield return new($"{name} on another thread", t =>
            {
                SimulatedPen pen = SimulatedPen.Add(1);
                using QelNet qel = CreatePumped();
                uint calls = SimulatedLibrary.TotalCalls;
                Assert.IsType<InvalidOperationException>(OnOtherThread(() => call(qel)));
                Assert.Equal(calls, SimulatedLibrary.TotalCalls);
                Assert.Equal(600UL, pen["AutoPowerOffDelay"]);
            });
            yield return new($"{name} after a Dispose from another thread, before its release", t =>
            {
                SimulatedPen.Add(1);
                QelNet qel = CreatePumped();
                Assert.Null(OnOtherThread(qel.Dispose));
                Assert.Throws<ObjectDisposedException>(() => call(qel));
                Pump();
                Assert.Equal(0u, SimulatedLibrary.OpenHandles);
            });
            yield return new($"{name} from a handler after the handler disposed", t =>
            {
                SimulatedPen pen = SimulatedPen.Add(1);
                QelNet qel = CreatePumped();
                qel.m_onPenDisconnect = () =>
                {
                    qel.Dispose();
                    call(qel);
                };
                pen.Disconnect();
                Pump();
                Assert.IsType<ObjectDisposedException>(Assert.Single(t.m_contained));
                Assert.Equal(0u, SimulatedLibrary.OpenHandles);
            });
            yield return new($"{name} on an instance whose creating thread has ended", t =>
            {
                SimulatedPen.Add(1);
                QelNet? qel = null;
                Assert.Null(OnOtherThread(() => qel = CreatePumped()));
                Assert.Throws<InvalidOperationException>(() => call(qel!));
                qel!.Dispose(); // released here, as nothing can dispatch for it any more
                Assert.Equal(0u, SimulatedLibrary.OpenHandles);
            });
            yield return new($"{name} while the first pen left behind the component's back", t =>
            {
                SimulatedPen pen = SimulatedPen.Add(1);
                using QelNet qel = CreatePumped();
                pen.Remove(); // its disconnection is still queued
                if (name == "IsConnected")
                {
                    Assert.True(qel.IsConnected()); // asks no library function: not heard of yet
                }
                else
                {
                    Assert.Equal(-5, Assert.Throws<QelException>(() => call(qel)).Code);
                }
                Pump();
                Assert.False(qel.IsConnected());
            });
        }
        yield return new("Dispose from many threads at once", t =>
        {
            SimulatedPen.Add(1);
            SimulatedPen.Add(2);
            QelNet qel = CreatePumped();
            using var start = new ManualResetEventSlim();
            Thread[] threads = Enumerable.Range(0, 8).Select(_ => new Thread(() =>
            {
                start.Wait();
                qel.Dispose();
            })).ToArray();
            Array.ForEach(threads, th => th.Start());
            start.Set();
            qel.Dispose();
            Array.ForEach(threads, th => th.Join());
            Pump();
            Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        });
        yield return new("handler that throws exceptions of every kind", t =>
        {
            SimulatedPen pen = SimulatedPen.Add(1);
            using QelNet qel = CreatePumped();
            Exception[] failures =
                [new InvalidOperationException(), new QelException(-9), new ObjectDisposedException("x"), new ArgumentException()];
            int next = 0;
            qel.m_onPenDisconnect = () => throw failures[next++];
            qel.m_onPenReconnect = () => throw failures[next++];
            pen.Disconnect();
            pen.Reconnect();
            pen.Disconnect();
            pen.Reconnect();
            Pump();
            Assert.Equal(failures, t.m_contained.ToArray());
            Assert.True(qel.IsConnected());
        });
        yield return new("handler that runs a message loop of its own", t =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen second = SimulatedPen.Add(2);
            using QelNet qel = CreatePumped();
            var seen = new List<bool>();
            qel.m_onPenDisconnect = () =>
            {
                seen.Add(qel.IsConnected());
                MessageLoop.DispatchPending(); // delivers the second pen's event inside this one
            };
            first.Disconnect();
            second.Disconnect();
            Pump();
            Assert.Equal(new[] { true, false }, seen);
            Assert.False(qel.IsConnected());
        });
        yield return new("handler that disposes while another instance's events are queued", t =>
        {
            SimulatedPen pen = SimulatedPen.Add(1);
            QelNet first = CreatePumped();
            using QelNet second = CreatePumped();
            int calls = 0;
            second.m_onPenDisconnect = () =>
            {
                calls++;
                first.Dispose();
            };
            pen.Disconnect(); // one event for each instance's pen
            Pump();
            Assert.InRange(calls, 1, 2);
            Assert.False(second.IsConnected());
            Assert.Throws<ObjectDisposedException>(() => first.IsConnected());
        });
        yield return new("instance dropped with events queued, released by the finaliser", t =>
        {
            SimulatedPen pen = SimulatedPen.Add(1);
            WeakReference dropped = CreateAndDrop();
            using QelNet current = CreatePumped(); // the static field names this one now
            pen.Disconnect();
            pen.SendRawData([1, 2]);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.False(dropped.IsAlive);
            Pump();
            Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)); // the current one's
            Assert.Equal(0u, SimulatedLibrary.EventsOutstanding);
        });
        yield return new("construction on a thread that never dispatches", t =>
        {
            SimulatedPen.Add(1);
            bool connected = true;
            Assert.Null(OnOtherThread(() =>
            {
                using var qel = new QelNet();
                connected = qel.IsConnected();
            }));
            Assert.False(connected);
        });
    }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    private static WeakReference CreateAndDrop() => new(CreatePumped());

    public static TheoryData<string> Names()
    {
        var data = new TheoryData<string>();
        foreach (Case c in Cases())
        {
            data.Add(c.Name);
        }
        return data;
    }

    [Theory]
    [MemberData(nameof(Names))]
    public void MisuseGetsAClearExceptionOrIsContainedAndLeaksNothing(string name)
    {
        Cases().Single(c => c.Name == name).Run(this);
        Pump();
        Figures.Report(m_output, $"[ bad input] .NET {name}: handled");
    }
}
