using System;
using System.Runtime.CompilerServices;
using System.Threading;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>Construction, disposal, finalisation and the creating thread.</summary>
public sealed class LifetimeTests : SimulatedLibraryTest
{
    // Where the constructor's documentation says that the failure of its release is kept.
    private const string ReleaseFailureKey = "Tavrex.Pen.QelNet.ReleaseFailure";

    public static TheoryData<string> Operations => new(s_operationsByName.Keys);

    private static readonly System.Collections.Generic.Dictionary<string, Action<QelNet>> s_operationsByName = new()
    {
        ["IsConnected"] = q => q.IsConnected(),
        ["GetFirstConnectedPenParams"] = q =>
        {
            string id = "";
            long a = 0, b = 0, c = 0, d = 0;
            q.GetFirstConnectedPenParams(ref id, ref a, ref b, ref c, ref d);
        },
        ["SetAutoPowerOffForFirstConnectedPen"] = q => q.SetAutoPowerOffForFirstConnectedPen(5),
    };

    [Fact]
    public void ConstructionStartsEmptyAndBecomesCurrent()
    {
        using var qel = new QelNet();
        Assert.Null(qel.m_onNewPen);
        Assert.Null(qel.m_onPenDisconnect);
        Assert.Null(qel.m_onPenReconnect);
        Assert.Same(qel, QelNet.m_ptrQelNet);
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager));
    }

    [Fact]
    public void DisposeReleasesEveryHandleAndASecondDisposeDoesNothing()
    {
        SimulatedPen.Add(1);
        SimulatedPen.Add(2);
        var qel = CreatePumped();
        Assert.Equal(2u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen));

        qel.Dispose();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        uint calls = SimulatedLibrary.TotalCalls;
        qel.Dispose();
        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        Assert.Same(qel, QelNet.m_ptrQelNet); // disposal leaves the current instance as it is
    }

    [Theory]
    [MemberData(nameof(Operations))]
    public void OperationsOnADisposedInstanceThrowObjectDisposed(string name)
    {
        Action<QelNet> operation = s_operationsByName[name];
        var qel = CreatePumped();
        qel.Dispose();
        var failure = Assert.Throws<ObjectDisposedException>(() => operation(qel));
        Assert.Contains(nameof(QelNet), failure.ObjectName);
    }

    [Theory]
    [MemberData(nameof(Operations))]
    public void OperationsFromAnotherThreadThrowInvalidOperation(string name)
    {
        Action<QelNet> operation = s_operationsByName[name];
        SimulatedPen pen = SimulatedPen.Add(1);
        using var qel = CreatePumped();
        uint calls = SimulatedLibrary.TotalCalls;

        Assert.Throws<InvalidOperationException>(() => EndedThread.RunOrThrow(() => operation(qel)));

        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        Assert.Equal(600UL, pen["AutoPowerOffDelay"]);
    }

    [Fact]
    public void DisposeFromAnotherThreadIsHandedToTheCreatingThread()
    {
        SimulatedPen pen = SimulatedPen.Add(1);
        var qel = CreatePumped();
        var calls = 0;
        qel.m_onPenDisconnect = () => calls++;

        EndedThread.RunOrThrow(qel.Dispose);

        Assert.Throws<ObjectDisposedException>(() => qel.IsConnected());
        Assert.NotEqual(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)); // not released there
        EndedThread.RunOrThrow(qel.Dispose); // already handed over: nothing more
        Pump();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        pen.Disconnect();
        Pump();
        Assert.Equal(0, calls);
    }

    [Fact]
    public void DisposeFromInsideANewPenHandlerReleasesEverything()
    {
        SimulatedPen.Add(1);
        SimulatedPen.Add(2);
        using var qel = new QelNet();
        var connectedSeen = new System.Collections.Generic.List<bool>();
        qel.m_onNewPen = () =>
        {
            connectedSeen.Add(qel.IsConnected());
            qel.Dispose();
        };

        Pump();

        Assert.Equal(new[] { true }, connectedSeen); // the second announcement went with the manager
        Assert.Throws<ObjectDisposedException>(() => qel.IsConnected());
    }

    // A pen whose set-up fails discards its queued notifications at once, and
    // the other objects' notifications are delivered from inside that: a
    // handler that disposes there must not release the objects still in use
    // below it. The release follows at the next dispatch.
    [Fact]
    public void DisposeFromAHandlerInsideAFailingPenSetUpReleasesAtTheNextDispatch()
    {
        SimulatedPen.Add(1);
        SimulatedPen.Add(2);
        SimulatedLibrary.FailNext("QEL_PenId", -9);
        var qel = new QelNet();
        int calls = 0;
        qel.m_onNewPen = () =>
        {
            calls++;
            qel.Dispose();
        };

        Pump();

        Assert.Equal(1, calls); // the second pen, announced from inside the first one's failed set-up
        Assert.Throws<ObjectDisposedException>(() => qel.IsConnected());
        Assert.Equal(1, SimulatedLibrary.CallCount("QEL_PenClose"));
    }

    [Theory]
    [InlineData(false)]
    [InlineData(true)]
    public void DisposeFromInsideAPenHandlerReleasesEverything(bool reconnect)
    {
        SimulatedPen first = SimulatedPen.Add(1);
        SimulatedPen second = SimulatedPen.Add(2);
        using var qel = CreatePumped();
        int calls = 0;
        PenEventHandler disposeOnce = () =>
        {
            calls++;
            qel.Dispose();
        };
        if (reconnect)
        {
            qel.m_onPenReconnect = disposeOnce;
            first.Reconnect();
            second.Reconnect();
        }
        else
        {
            qel.m_onPenDisconnect = disposeOnce;
            first.Disconnect();
            second.Disconnect();
        }

        Pump();

        // The first pen's deletion flushes the second pen's pending event, inside Dispose.
        Assert.Equal(2, calls);
        Assert.Throws<ObjectDisposedException>(() => qel.IsConnected());
    }

    [Fact]
    public void InstanceOfAnEndedThreadIsReleasedAtOnce()
    {
        SimulatedPen.Add(1);
        QelNet? qel = null;
        EndedThread.RunOrThrow(() => qel = CreatePumped());
        Assert.NotEqual(0u, SimulatedLibrary.OpenHandles);

        qel!.Dispose();

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    // An instance made on a thread of its own and disposed from this one, which hands
    // the release to that thread; the thread then ends without dispatching messages,
    // its queue with the handed-over release still there.
    private static QelNet DisposeTowardsAThreadThatThenEnds()
    {
        QelNet? qel = null;
        using var built = new ManualResetEventSlim();
        using var handedOver = new ManualResetEventSlim();
        Assert.Null(EndedThread.Run(() =>
        {
            qel = CreatePumped();
            built.Set();
            handedOver.Wait();
        }, meanwhile: () =>
        {
            built.Wait();
            qel!.Dispose();
            handedOver.Set();
        }));
        return qel!;
    }

    public static TheoryData<string> LaterCalls => new(s_laterCallsByName.Keys);

    // Calls that look for releases lost with their threads.
    private static readonly System.Collections.Generic.Dictionary<string, Action<QelNet>> s_laterCallsByName = new()
    {
        ["its second Dispose"] = lost => lost.Dispose(),
        ["a construction"] = _ => new QelNet().Dispose(),
        ["a Dispose on another thread"] = _ => EndedThread.RunOrThrow(new QelNet().Dispose),
        ["a finalisation"] = _ =>
        {
            CreateAndDrop();
            QelNet.m_ptrQelNet = null;
            GC.Collect();
            GC.WaitForPendingFinalizers();
        },
    };

    [Theory]
    [MemberData(nameof(LaterCalls))]
    public void ReleaseHandedToAThreadThatThenEndsIsDoneOnceAsItEnds(string name)
    {
        SimulatedPen.Add(1);
        QelNet handedOver = DisposeTowardsAThreadThatThenEnds();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Equal(1, SimulatedLibrary.CallCount("QEL_PenClose"));

        s_laterCallsByName[name](handedOver);

        // Nothing released twice; the later call's own release, where handed to this
        // thread, follows when it dispatches.
        Assert.Equal(1, SimulatedLibrary.CallCount("QEL_PenClose"));
        Pump();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static WeakReference CreateAndDrop()
    {
        var qel = CreatePumped();
        return new WeakReference(qel);
    }

    [Fact]
    public void DroppedInstanceIsReleasedByTheFinaliserThroughTheCreatingThread()
    {
        SimulatedPen.Add(1);
        WeakReference dropped = CreateAndDrop();
        QelNet.m_ptrQelNet = null; // the current instance is kept alive by the static field

        GC.Collect();
        GC.WaitForPendingFinalizers();
        Assert.False(dropped.IsAlive);
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)); // not on the finaliser's thread
        Pump();

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [Fact]
    public void FailureOfAFinaliserReleaseIsReportedNotThrown()
    {
        SimulatedPen.Add(1);
        EndedThread.RunOrThrow(() => CreatePumped()); // dropped, and its thread ends
        QelNet.m_ptrQelNet = null;
        var reported = new System.Collections.Concurrent.ConcurrentQueue<object>();
        UnhandledExceptionEventHandler record = (_, e) => reported.Enqueue(e.ExceptionObject);
        MessageLoop.ContainedException += record;
        SimulatedLibrary.FailNext("QEL_CloseHandle", -9);
        try
        {
            GC.Collect();
            GC.WaitForPendingFinalizers(); // released at once there, as nothing can dispatch any more
        }
        finally
        {
            MessageLoop.ContainedException -= record;
        }

        Assert.Equal(-9, Assert.IsType<QelException>(Assert.Single(reported)).Code);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void CreateDisposeAndDrop() => CreatePumped().Dispose();

    [Fact]
    public void FinalisationAfterDisposeDoesNothing()
    {
        SimulatedPen.Add(1);
        CreateDisposeAndDrop();
        QelNet.m_ptrQelNet = null;
        uint calls = SimulatedLibrary.TotalCalls;

        GC.Collect();
        GC.WaitForPendingFinalizers();
        Pump();

        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
    }

    [Fact]
    public void SubclassOverrideOfDisposeRunsFromTheFinaliser()
    {
        var finalised = new ManualResetEventSlim();
        CreateAndDropCounting(finalised);
        QelNet.m_ptrQelNet = null;

        GC.Collect();
        GC.WaitForPendingFinalizers();
        Pump();

        Assert.True(finalised.IsSet);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void CreateAndDropCounting(ManualResetEventSlim finalised) => _ = new CountingQelNet(finalised);

    private sealed class CountingQelNet(ManualResetEventSlim disposed) : QelNet
    {
        public override void Dispose()
        {
            disposed.Set();
            base.Dispose();
        }
    }

    [Theory]
    [InlineData("QEL_Manager", -3)]
    [InlineData("QEL_RegisterNotification", -8)]
    [InlineData("QEL_ManagerPopulate", -9)]
    public void FailedConstructionReleasesWhatItCreated(string function, int code)
    {
        SimulatedPen.Add(1);
        using var earlier = new QelNet();
        SimulatedLibrary.FailNext(function, code);

        var failure = Assert.Throws<QelException>(() => new QelNet());

        Assert.Equal(code, failure.Code);
        Assert.False(failure.Data.Contains(ReleaseFailureKey)); // the release went through
        Assert.NotSame(earlier, QelNet.m_ptrQelNet); // the failed instance is the current one
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager));
        Pump();
        Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager));
    }

    [Fact]
    public void FailedConstructionWhoseReleaseFailsTooThrowsTheConstructionsFailure()
    {
        SimulatedPen.Add(1);
        SimulatedLibrary.FailNext("QEL_ManagerPopulate", -9);
        SimulatedLibrary.FailNext("QEL_CloseHandle", -6);

        var failure = Assert.Throws<QelException>(() => new QelNet());

        Assert.Equal(-9, failure.Code);
        Assert.Equal(-6, Assert.IsType<QelException>(failure.Data[ReleaseFailureKey]).Code);
        Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager));
    }

    // Decided before the test runs: under Wine, a test that ends by an exception,
    // a skip from inside included, can leave the next component construction hanging.
    [Fact(SkipType = typeof(Wine), SkipWhen = nameof(Wine.IsHost),
        Skip = "Wine has no window quota per process: the windows run out for every process of the session "
            + "at once, and Wine's server ends when they do")]
    public void ConstructionWhoseWindowIsRefusedThrowsTheWindowsErrorAndOpensNothing()
    {
        SimulatedPen.Add(1);
        new QelNet().Dispose(); // the component's window classes exist from now on
        int callsBefore = SimulatedLibrary.CallCount("QEL_Manager");
        using (var exhausted = new WindowsExhausted())
        {
            Assert.NotEqual(0, exhausted.Error);
            var failure = Assert.Throws<System.ComponentModel.Win32Exception>(() => new QelNet());
            Assert.Equal(exhausted.Error, failure.NativeErrorCode);
        }
        Assert.Equal(callsBefore, SimulatedLibrary.CallCount("QEL_Manager"));

        using var afterwards = CreatePumped(); // windows to be had again: construction works
        Assert.True(afterwards.IsConnected());
    }

    [Fact]
    public void DisposeWhoseManagerDeletionFailsNeverDeletesItAgain()
    {
        SimulatedPen.Add(1);
        var qel = CreatePumped();
        SimulatedLibrary.FailNext("QEL_CloseHandle", -9);

        var failure = Assert.Throws<QelException>(qel.Dispose);

        Assert.Equal(-9, failure.Code);
        uint calls = SimulatedLibrary.TotalCalls;
        qel.Dispose();
        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
        Assert.Throws<ObjectDisposedException>(() => qel.IsConnected());
    }
}
