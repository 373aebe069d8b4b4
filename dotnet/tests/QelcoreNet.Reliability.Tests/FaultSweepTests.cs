using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Threading;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Every operation of the public class, and of a <see cref="PenManager"/> and its pens,
/// with each library call it makes failing in turn: the operation throws
/// <see cref="QelException"/> with the library's code (or completes where the result is
/// ignored, or contains the failure where it dispatches notifications), and once
/// everything is released no handle is open and no call received a closed handle.
/// </summary>
public sealed class FaultSweepTests : SimulatedLibraryTest
{
    private const int InjectedCode = -9; // QEL_E_DEVICE: never made up by the component
    private const ushort ProductionTestKey = 0x5A5A; // the one key the simulated pens take

    private readonly ITestOutputHelper m_output;

    public FaultSweepTests(ITestOutputHelper output)
    {
        m_output = output;
    }

    private enum Answer
    {
        Throws,          // the library's code, where the result is tested
        Contains,        // notification dispatch: nothing leaves the loop
        ThrowsOrContains // a release that also dispatches queued notifications
    }

    /// <summary>
    /// One operation: a body that sets up, runs the operation through <see cref="Sweep.Run"/> and
    /// releases. <paramref name="Ignored"/>: library functions whose failure may let a
    /// <see cref="Answer.Throws"/> operation complete, each with the share of its calls in the
    /// clean run that may (2: every other one, the length queries; 1: all), so that a failure
    /// whose result is tested cannot hide behind one that is not.
    /// </summary>
    private sealed record Row(string Name, Answer Answer, Action<Sweep> Body, bool MakesLibraryCalls = true,
        Dictionary<string, int>? Ignored = null);

    private sealed class Sweep
    {
        internal uint Inject;
        internal bool Ran;
        internal Exception? Raised;
        internal string? Failed;
        internal uint Calls;
        internal IEnumerable<string> Counted = [];
        internal Dictionary<string, int> CallsOf = [];

        internal void Run(Action operation)
        {
            Ran = true;
            var callsBefore = new Dictionary<string, int>();
            foreach (string function in Counted)
            {
                callsBefore[function] = SimulatedLibrary.CallCount(function);
            }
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
            foreach (string function in Counted)
            {
                CallsOf[function] = SimulatedLibrary.CallCount(function) - callsBefore[function];
            }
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

    // Runs an operation that dispatches, and throws the first failure that the dispatch
    // contained and reported, as the application hears of it; that failure also stands for
    // what went wrong after it (an acknowledgement that never came, say).
    private static void ThrowingContained(Action operation)
    {
        Exception? contained = null;
        void Hear(object sender, UnhandledExceptionEventArgs e) => contained ??= (Exception)e.ExceptionObject;
        MessageLoop.ContainedException += Hear;
        try
        {
            operation();
        }
        catch (Exception) when (contained is not null)
        {
        }
        finally
        {
            MessageLoop.ContainedException -= Hear;
        }
        if (contained is not null)
        {
            ExceptionDispatchInfo.Throw(contained);
        }
    }

    // A manager made and its announcements dispatched, as one operation: a failure the
    // dispatch contained is thrown, and every pen it tracks must have been raised as added.
    // Its settle waits on the clock given, where one is.
    private static PenManager CreatePumpedManager(TimeProvider? clock = null)
    {
        var added = new List<QelPen>();
        var manager = clock is null ? new PenManager() : new PenManager(new PenManagerOptions { Clock = clock });
        try
        {
            manager.PenAdded += (_, e) => added.Add(e.Pen);
            ThrowingContained(() => Pump());
            if (!System.Linq.Enumerable.SequenceEqual(manager.Pens, added))
            {
                throw new InvalidOperationException("a tracked pen was not raised as added");
            }
        }
        catch
        {
            manager.Dispose();
            throw;
        }
        return manager;
    }

    // The members of a pen that ask the library, called directly: an exception thrown
    // through a reflection call can leave the runtime under Wine unable to handle the next.
    private static readonly (string Name, Action<QelPen> Call)[] s_penMembers =
    [
        (nameof(QelPen.Id), p => _ = p.Id),
        (nameof(QelPen.IdText), p => _ = p.IdText),
        (nameof(QelPen.BatteryRemainingCapacity), p => _ = p.BatteryRemainingCapacity),
        (nameof(QelPen.BatteryLevel), p => _ = p.BatteryLevel),
        (nameof(QelPen.TotalMemory), p => _ = p.TotalMemory),
        (nameof(QelPen.TotalDataMemory), p => _ = p.TotalDataMemory),
        (nameof(QelPen.StrokesMemoryFree), p => _ = p.StrokesMemoryFree),
        (nameof(QelPen.StrokesMemoryUsed), p => _ = p.StrokesMemoryUsed),
        (nameof(QelPen.PropertiesMemoryUsed), p => _ = p.PropertiesMemoryUsed),
        (nameof(QelPen.FirmwareVersion), p => _ = p.FirmwareVersion),
        (nameof(QelPen.PwaVersion), p => _ = p.PwaVersion),
        (nameof(QelPen.PressureThreshold), p => _ = p.PressureThreshold),
        (nameof(QelPen.Temperature), p => _ = p.Temperature),
        (nameof(QelPen.AutoPowerOffDelay), p => _ = p.AutoPowerOffDelay),
        (nameof(QelPen.SetAutoPowerOffDelayAsync), p => p.SetAutoPowerOffDelayAsync(ushort.MaxValue).GetAwaiter().GetResult()),
        (nameof(QelPen.BatteryRange), p => _ = p.BatteryRange),
        (nameof(QelPen.PressureRange), p => _ = p.PressureRange),
        (nameof(QelPen.IsBatteryChargerDetected), p => _ = p.IsBatteryChargerDetected),
        (nameof(QelPen.BatteryChargerType), p => _ = p.BatteryChargerType),
        (nameof(QelPen.IsBatteryRecharging), p => _ = p.IsBatteryRecharging),
        (nameof(QelPen.DateTimeFileTime), p => _ = p.DateTimeFileTime),
        (nameof(QelPen.DateTimeUtc), p => _ = p.DateTimeUtc),
        (nameof(QelPen.PositioningStatistics), p => _ = p.PositioningStatistics),
        (nameof(QelPen.ManufacturingTestStatus), p => _ = p.ManufacturingTestStatus),
        (nameof(QelPen.IsVibratingSystemOn), p => _ = p.IsVibratingSystemOn),
        ($"{nameof(QelPen.IsVibratingSystemOn)} set", p => p.IsVibratingSystemOn = true),
        (nameof(QelPen.IsInTestMode), p => _ = p.IsInTestMode),
        ($"{nameof(QelPen.IsInTestMode)} set", p => p.IsInTestMode = true),
        (nameof(QelPen.IsVibrating), p => _ = p.IsVibrating),
        ($"{nameof(QelPen.IsVibrating)} set", p => p.IsVibrating = true),
        (nameof(QelPen.GetLedColor), p => _ = p.GetLedColor(PenLed.Status)),
        (nameof(QelPen.SetLedColor), p => p.SetLedColor(PenLed.Status, PenLedColor.Green)),
        (nameof(QelPen.SetTipState), p => p.SetTipState(true)),
        (nameof(QelPen.Reset), p => p.Reset()),
        (nameof(QelPen.Synchronize), p => p.Synchronize()),
        (nameof(QelPen.ClearMemory), p => p.ClearMemory()),
        (nameof(QelPen.SetProductionTestFirmware), p => p.SetProductionTestFirmware(ProductionTestKey)),
        (nameof(QelPen.EraseProductionTestFirmware), p => p.EraseProductionTestFirmware(ProductionTestKey)),
        // The request's and the image's release reports its failure as contained, being unable to throw.
        (nameof(QelPen.SendRequest), p => ThrowingContained(() =>
        {
            using var request = new PenRequest(4);
            p.SendRequest(request);
        })),
        (nameof(QelPen.GetImage), p => ThrowingContained(() => p.GetImage(1, 2).Dispose())),
    ];

    private static IEnumerable<Row> PenRows()
    {
        foreach ((string name, Action<QelPen> call) in s_penMembers)
        {
            yield return new($"Pen.{name}", Answer.Throws, s =>
            {
                SimulatedPen.Add(1);
                using PenManager manager = CreatePumpedManager(new PassingClock());
                QelPen pen = manager.Pens[0];
                s.Run(() => call(pen));
            });
        }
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
            using QelNet qel = CreatePumped(new PassingClock());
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
            QelPen pen = manager.Pens[0];
            s.Run(() =>
            {
                Task download = pen.DownloadFirmwareAsync(new byte[(2 * QelPen.FirmwareChunkSize) + 1], 0);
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
        new("new PenManager() with its pens announced", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            SimulatedPen.Add(2, connection: 0);
            PenManager? manager = null;
            s.Run(() => manager = CreatePumpedManager());
            manager?.Dispose();
        }, Ignored: new() { ["QEL_PenName"] = 2, ["QEL_PenGetFWVersion"] = 1 }), // the connection check falls back on the announced state
        new("Pens", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            SimulatedPen.Add(2, connection: 0);
            using PenManager manager = CreatePumpedManager();
            s.Run(() => _ = manager.Pens.Count);
        }, MakesLibraryCalls: false),
        new("PenManager.Dispose with pens and queued events", Answer.ThrowsOrContains, s =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen.Add(2, connection: 0);
            PenManager manager = CreatePumpedManager();
            SimulatedPen.Add(3);
            first.SendRawData([1, 2, 3]);
            first.Disconnect();
            s.Run(manager.Dispose);
            manager.Dispose(); // nothing is released twice
        }),
        new("pen events dispatched to a PenManager", Answer.Contains, s =>
        {
            SimulatedPen first = SimulatedPen.Add(1);
            SimulatedPen second = SimulatedPen.Add(2);
            using PenManager manager = CreatePumpedManager();
            EventHandler<PenEventArgs> ask = (_, e) => _ = e.Pen.BatteryLevel;
            manager.PenAdded += ask;
            manager.PenDisconnected += ask;
            manager.PenReconnected += ask;
            manager.RawDataReceived += (_, e) => _ = e.Pen.BatteryLevel + e.Data.Length;
            manager.PenError += (_, e) => _ = e.Pen.BatteryLevel;
            SimulatedPen.Add(3);
            first.Disconnect();
            second.Reconnect(2);
            first.SendRawData([4, 5]);
            second.SendError(-5);
            SimulatedLibrary.SendManagerError(-3);
            s.Run(() => Pump());
        }),
        new("Pen.WriteAsync with its acknowledgement dispatched", Answer.Throws, s =>
        {
            SimulatedPen.Add(1);
            using PenManager manager = CreatePumpedManager();
            QelPen pen = manager.Pens[0];
            s.Run(() => ThrowingContained(() =>
            {
                Task<PenWriteAcknowledgement> acknowledged = pen.WriteAsync(new byte[] { 1, 2, 3 });
                Pump();
                if (!acknowledged.IsCompletedSuccessfully)
                {
                    throw new InvalidOperationException($"the write ended {acknowledged.Status}, unreported");
                }
            }));
        }),
        .. PenRows(),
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
        Dictionary<string, int> ignored = row.Ignored ?? [];
        var clean = new Sweep { Counted = ignored.Keys };
        RunBody(row, clean);
        Assert.Null(clean.Raised);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Equal(0u, SimulatedLibrary.BadHandleCalls);
        Assert.Equal(row.MakesLibraryCalls, clean.Calls > 0);

        var budget = new Dictionary<string, int>();
        var completed = new Dictionary<string, int>();
        foreach ((string function, int share) in ignored)
        {
            budget[function] = clean.CallsOf[function] / share;
            completed[function] = 0;
        }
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
            else if (sweep.Raised is null && row.Answer == Answer.Throws &&
                !(sweep.Failed is not null && budget.ContainsKey(sweep.Failed) && ++completed[sweep.Failed] <= budget[sweep.Failed]))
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
        foreach ((string function, int calls) in budget)
        {
            if (row.Answer == Answer.Throws && completed[function] != calls)
            {
                failures.Add($"{row.Name}: {completed[function]} of {calls} failures of {function}, whose result is ignored, let it complete");
            }
        }
        SimulatedLibrary.ResetDiscardingHandles();
        Figures.Report(m_output, $"[ faults   ] .NET {row.Name}: {clean.Calls} (operation, call) faults injected");
        Assert.True(failures.Count == 0, string.Join(Environment.NewLine, failures));
    }
}
