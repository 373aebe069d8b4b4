using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Every operation of the public class with each library call it makes failing
/// in turn: the operation throws <see cref="QelException"/> with the library's
/// code (or completes where the result is ignored, or contains the failure where
/// it dispatches notifications), and once everything is released no handle is
/// open and no call received a closed handle.
/// </summary>
public sealed class FaultSweepTests : SimulatedLibraryTest
{
    private const int InjectedCode = -9; // QEL_E_DEVICE: never made up by the component

    private readonly ITestOutputHelper m_output;

    public FaultSweepTests(ITestOutputHelper output)
    {
        m_output = output;
        QelNet.s_powerOffSettle = _ => { };
    }

    private enum Answer
    {
        Throws,          // the library's code, where the result is tested
        Contains,        // notification dispatch: nothing leaves the loop
        ThrowsOrContains // a release that also dispatches queued notifications
    }

    /// <summary>One operation: a body that sets up, runs the operation through <see cref="Sweep.Run"/> and releases.</summary>
    private sealed record Row(string Name, Answer Answer, Action<Sweep> Body, bool MakesLibraryCalls = true);

    private sealed class Sweep
    {
        internal uint Inject;
        internal bool Ran;
        internal Exception? Raised;
        internal string? Failed;
        internal uint Calls;

        internal void Run(Action operation)
        {
            Ran = true;
            uint before = SimulatedLibrary.TotalCalls;
            if (Inject != 0)
            {
                SimulatedLibrary.FailNthCall(Inject, InjectedCode);
            }
            try
            {
                operation();
            }
            catch (Exception e)
            {
                Raised = e;
            }
            Failed = ReliabilityNative.FailedNthCall();
            SimulatedLibrary.FailNthCall(0, 0);
            Calls = SimulatedLibrary.TotalCalls - before;
        }
    }

    private static string ParamsOf(QelNet qel)
    {
        string id = "";
        long battery = -1, free = -1, used = -1, powerOff = -1;
        qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref powerOff);
        return id;
    }

    private static void OnOtherThread(Action action)
    {
        var thread = new Thread(() => action());
        thread.Start();
        thread.Join();
    }

    private static readonly Row[] s_rows =
    [
        new("new QelNet()", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            QelNet? qel = null;
            s.Run(() => qel = new QelNet());
            qel?.Dispose();
        }),
        new("IsConnected", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            using QelNet qel = CreatePumped();
            s.Run(() => qel.IsConnected());
        }, MakesLibraryCalls: false),
        new("GetFirstConnectedPenParams", Answer.Throws, s =>
        {
            SimulatedPen.Add(0xFF);
            using QelNet qel = CreatePumped();
            s.Run(() => ParamsOf(qel));
        }),
        new("SetAutoPowerOffForFirstConnectedPen", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            using QelNet qel = CreatePumped();
            s.Run(() => qel.SetAutoPowerOffForFirstConnectedPen(-1));
        }),
        new("Round10", Answer.Throws, s =>
        {
            using QelNet qel = CreatePumped();
            s.Run(() => qel.Round10(95));
        }, MakesLibraryCalls: false),
        new("handler fields assigned and cleared", Answer.Throws, s =>
        {
            using QelNet qel = CreatePumped();
            s.Run(() =>
            {
                qel.m_onNewPen = () => { };
                qel.m_onPenDisconnect += () => { };
                qel.m_onNewPen = null;
            });
        }, MakesLibraryCalls: false),
        new("Dispose with pens and queued events", Answer.ThrowsOrContains, s =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen.Add(2, connection: 0);
            QelNet qel = CreatePumped();
            SimulatedPen.Add(3);
            first.SendRawData([1, 2, 3]);
            first.Disconnect();
            s.Run(qel.Dispose);
            qel.Dispose(); // nothing is released twice
        }),
        new("pen events dispatched by the message loop", Answer.Contains, s =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen second = SimulatedPen.Add(2);
            using QelNet qel = CreatePumped();
            qel.m_onNewPen = qel.m_onPenDisconnect = qel.m_onPenReconnect = () => qel.IsConnected();
            SimulatedPen.Add(3);
            first.Disconnect();
            second.Reconnect(2);
            first.SendRawData([4, 5]);
            second.SendError(-5);
            SimulatedLibrary.SendManagerError(-3);
            s.Run(() => Pump());
        }),
        new("Pen.DownloadFirmwareAsync, chunk by chunk to its end", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            using var manager = new PenManager();
            Pump();
            Pen pen = manager.Pens[0];
            s.Run(() =>
            {
                Task download = pen.DownloadFirmwareAsync(new byte[(2 * Pen.FirmwareChunkSize) + 1], 0);
                while (!download.IsCompleted && Pump() > 0)
                {
                }
                download.GetAwaiter().GetResult();
            });
        }),
        new("Dispose on another thread, released by the creating thread's loop", Answer.Contains, s =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen.Add(2);
            QelNet qel = CreatePumped();
            first.SendRawData([1]);
            OnOtherThread(qel.Dispose);
            s.Run(() => Pump());
        }),
    ];

    public static TheoryData<string> Operations()
    {
        var data = new TheoryData<string>();
        foreach (Row row in s_rows)
        {
            data.Add(row.Name);
        }
        return data;
    }

    // Handles that nobody can close after the failing call: a refused close
    // leaves its handle; a refused event record the event and what only it names.
    private static uint HandlesLeftBy(string? failed) => failed switch
    {
        "QEL_CloseHandle" => 1,
        "QEL_EventPtr" => 2,
        _ => 0,
    };

    private static void RunBody(Row row, Sweep sweep)
    {
        SimulatedLibrary.ResetDiscardingHandles();
        QelNet.m_ptrQelNet = null;
        row.Body(sweep);
        SimulatedLibrary.FailNthCall(0, 0);
        Pump();
        Assert.True(sweep.Ran, $"{row.Name}: the body never ran the operation");
    }

    [Theory]
    [MemberData(nameof(Operations))]
    public void EachFailingLibraryCallSurfacesAsItsCodeAndLeavesNothingOpen(string name)
    {
        Row row = Array.Find(s_rows, r => r.Name == name)!;
        var clean = new Sweep();
        RunBody(row, clean);
        Assert.Null(clean.Raised);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Equal(0u, SimulatedLibrary.BadHandleCalls);
        Assert.Equal(row.MakesLibraryCalls, clean.Calls > 0);

        var failures = new List<string>();
        for (uint n = 1; n <= clean.Calls; n++)
        {
            var sweep = new Sweep { Inject = n };
            RunBody(row, sweep);
            string where = $"{row.Name}, call {n} of {clean.Calls} ({sweep.Failed}) failing";
            if (sweep.Failed is null)
            {
                failures.Add($"{where}: the failure never struck");
            }
            if (sweep.Raised is not null && row.Answer == Answer.Contains)
            {
                failures.Add($"{where}: {sweep.Raised.GetType().Name} left the loop");
            }
            else if (sweep.Raised is not null && (sweep.Raised as QelException)?.Code != InjectedCode)
            {
                failures.Add($"{where}: threw {sweep.Raised.GetType().Name}: {sweep.Raised.Message}");
            }
            else if (sweep.Raised is null && row.Answer == Answer.Throws)
            {
                failures.Add($"{where}: completed although the result is tested");
            }
            uint open = SimulatedLibrary.OpenHandles;
            if (open > HandlesLeftBy(sweep.Failed))
            {
                failures.Add($"{where}: {open} handles left open");
            }
            if (SimulatedLibrary.BadHandleCalls != 0)
            {
                failures.Add($"{where}: {SimulatedLibrary.BadHandleCalls} calls with a closed handle");
            }
        }
        SimulatedLibrary.ResetDiscardingHandles();
        Figures.Report(m_output, $"[ faults   ] .NET {row.Name}: {clean.Calls} (operation, call) faults injected");
        Assert.True(failures.Count == 0, string.Join(Environment.NewLine, failures));
    }
}
