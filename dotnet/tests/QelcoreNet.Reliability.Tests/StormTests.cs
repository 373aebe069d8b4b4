using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Threading;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Seeded random sequences of library events and application actions through the
/// public class, each followed by invariant checks against a model of what every
/// instance should see. QEL_NET_STORM_SEQUENCES sets how many (default 300),
/// QEL_NET_STORM_SEED the first seed.
/// </summary>
public sealed class StormTests : SimulatedLibraryTest
{
    private readonly ITestOutputHelper m_output;

    public StormTests(ITestOutputHelper output) => m_output = output;

    internal enum Action
    {
        AddPen, Disconnect, Reconnect, Remove, RawData, PenError, PenUnknown, ManagerError, ManagerUnknown,
        Pump, Query, SetPowerOff, SetHandler, Create, Dispose, DisposeOnOtherThread, Count
    }

    internal readonly record struct Step(Action Action, byte A, byte B)
    {
        public override string ToString() => $"{Action}({A},{B})";
    }

    // What a handler field does when it is invoked.
    internal enum Handler { None, Count, Throw, DisposeInstance, CreateInstance, Query, Combined, Kinds }

    private static readonly int[] s_weights = [10, 8, 8, 3, 4, 3, 3, 2, 2, 10, 5, 2, 7, 3, 2, 1];

    internal static List<Step> Generate(int seed, int length)
    {
        var random = new Random(seed);
        int total = s_weights.Sum();
        var steps = new List<Step>(length);
        for (int i = 0; i < length; i++)
        {
            int pick = random.Next(total);
            int action = 0;
            while (pick >= s_weights[action])
            {
                pick -= s_weights[action++];
            }
            steps.Add(new Step((Action)action, (byte)random.Next(256), (byte)random.Next(256)));
        }
        return steps;
    }

    [Fact]
    public void RandomSequencesThroughThePublicClassKeepEveryInvariant()
    {
        int count = Figures.FromEnvironment("QEL_NET_STORM_SEQUENCES", 300);
        int firstSeed = Figures.FromEnvironment("QEL_NET_STORM_SEED", 20261222);
        var figures = new StormRun.Totals();
        int sequences = 0;
        for (int seed = firstSeed; seed < firstSeed + count; seed++)
        {
            List<Step> steps = Generate(seed, 40);
            sequences++;
            string? failure = StormRun.Execute(steps, figures);
            if (failure is not null)
            {
                List<Step> shortest = StormRun.Shrink(steps);
                Assert.Fail($"seed {seed}: {failure}{Environment.NewLine}  shortest failing sequence ({shortest.Count} steps): "
                    + string.Join(" ", shortest) + Environment.NewLine + "  fails with: " + StormRun.Execute(shortest, new()));
            }
        }
        Figures.Report(m_output, $"[ storm    ] .NET public class: {sequences} sequences, {figures.Steps} steps, "
            + $"{figures.LibraryEvents} library events, {figures.Handlers} handler calls, {figures.Checks} invariant checks, "
            + $"{figures.StaleAnnouncements} pens changed while their announcement was queued");
    }
}

/// <summary>One storm sequence against up to three instances, with the model they are checked against.</summary>
internal sealed class StormRun
{
    internal sealed class Totals
    {
        internal long Steps;
        internal long LibraryEvents;
        internal long Handlers;
        internal long Checks;
        internal long StaleAnnouncements;
    }

    private const int Slots = 3;
    private const int PenIds = 5;
    private const int NewPen = 0, Disconnect = 1, Reconnect = 2, Kinds = 3;

    private sealed class PenModel
    {
        internal ulong Id;
        internal int Generation;
        internal bool Connected;
        internal bool Pending = true; // announcement not dispatched yet
        // An event was posted while the announcement was queued, to no one: the
        // pen, once registered, asks the library for its state instead.
        internal bool Stale;
    }

    private sealed class Slot
    {
        internal QelNet? Qel;
        // Handler calls that the events queued for this instance since the last pump will cause.
        internal readonly int[] Queued = new int[Kinds];
        internal readonly List<PenModel> Pens = new();
        internal readonly StormTests.Handler[] Handlers = [StormTests.Handler.Count, StormTests.Handler.Count, StormTests.Handler.Count];
    }

    private sealed record SimPen(ulong Id, int Generation, uint Connection, SimulatedPen Pen);

    private readonly Totals m_totals;
    private readonly Slot[] m_slots = [new(), new(), new()];
    private readonly List<SimPen> m_simPens = new();
    private readonly int[] m_actual = new int[Kinds];
    // How many handler calls one event makes through each instance's fields.
    private readonly Dictionary<QelNet, int[]> m_callsPerEvent = new(ReferenceEqualityComparer.Instance);
    private int m_generation;
    private int m_step;
    private bool m_disrupted; // a handler disposed or created an instance during this pump
    private string? m_failure;

    private StormRun(Totals totals) => m_totals = totals;

    internal static string? Execute(IReadOnlyList<StormTests.Step> steps, Totals totals)
    {
        SimulatedLibrary.ResetDiscardingHandles();
        QelNet.m_ptrQelNet = null;
        var run = new StormRun(totals);
        try
        {
            for (run.m_step = 0; run.m_step < steps.Count && run.m_failure is null; run.m_step++)
            {
                run.Apply(steps[run.m_step]);
                totals.Steps++;
                run.Expect(SimulatedLibrary.BadHandleCalls == 0, "a call received a closed or unknown handle");
            }
            if (run.m_failure is null)
            {
                run.Finish();
            }
        }
        catch (Exception e)
        {
            run.Fail($"{e.GetType().Name} escaped: {e.Message}");
        }
        foreach (Slot slot in run.m_slots)
        {
            slot.Qel?.Dispose();
        }
        SimulatedLibrary.ResetDiscardingHandles();
        QelNet.m_ptrQelNet = null;
        return run.m_failure;
    }

    internal static List<StormTests.Step> Shrink(List<StormTests.Step> steps)
    {
        int low = 0, high = steps.Count;
        while (low + 1 < high)
        {
            int middle = (low + high) / 2;
            if (Execute(steps.GetRange(0, middle), new()) is null)
            {
                low = middle;
            }
            else
            {
                high = middle;
            }
        }
        List<StormTests.Step> shortest = steps.GetRange(0, high);
        for (int i = shortest.Count - 1; i >= 0; i--)
        {
            var shorter = new List<StormTests.Step>(shortest);
            shorter.RemoveAt(i);
            if (Execute(shorter, new()) is not null)
            {
                shortest = shorter;
            }
        }
        return shortest;
    }

    private void Fail(string what) => m_failure ??= $"step {m_step}: {what}";

    private void Expect(bool condition, string what)
    {
        m_totals.Checks++;
        if (!condition)
        {
            Fail(what);
        }
    }

    private static ulong PenId(byte a) => 1 + (ulong)(a % PenIds);

    private SimPen? FindSimPen(ulong id) => m_simPens.Find(p => p.Id == id);

    private IEnumerable<Slot> Live => m_slots.Where(s => s.Qel is not null);

    private static void Check(int result)
    {
        if (result < 0)
        {
            throw new QelException(result);
        }
    }

    private void Apply(StormTests.Step step)
    {
        ulong id = PenId(step.A);
        SimPen? simPen = FindSimPen(id);
        switch (step.Action)
        {
            case StormTests.Action.AddPen when simPen is null:
                SimulatedPen added = SimulatedPen.Add(id, "storm pen", (uint)(step.B % 3));
                m_totals.LibraryEvents++;
                m_simPens.Add(new SimPen(id, ++m_generation, (uint)(step.B % 3), added));
                foreach (Slot slot in Live)
                {
                    Announce(slot, m_simPens[^1]);
                }
                break;
            case StormTests.Action.Disconnect when simPen is not null:
                simPen.Pen.Disconnect();
                StateEvent(simPen, connection: 0, Disconnect);
                Replace(simPen, simPen with { Connection = 0 });
                break;
            case StormTests.Action.Reconnect when simPen is not null:
                simPen.Pen.Reconnect((uint)(step.B % 3));
                StateEvent(simPen, (uint)(step.B % 3), Reconnect);
                Replace(simPen, simPen with { Connection = (uint)(step.B % 3) });
                break;
            case StormTests.Action.Remove when simPen is not null:
                simPen.Pen.Remove();
                StateEvent(simPen, connection: 0, Disconnect);
                m_simPens.Remove(simPen);
                break;
            case StormTests.Action.RawData when simPen is not null:
                simPen.Pen.SendRawData(new byte[step.B % 5], (step.B & 1) != 0);
                m_totals.LibraryEvents++;
                break;
            case StormTests.Action.PenError when simPen is not null:
                simPen.Pen.SendError(-1 - step.B % 100);
                m_totals.LibraryEvents++;
                break;
            case StormTests.Action.PenUnknown when simPen is not null:
                simPen.Pen.SendEvent(step.B % 2 == 0 ? 105u : 0xFFFFFFFFu, step.B, step.B);
                m_totals.LibraryEvents++;
                break;
            case StormTests.Action.ManagerError:
                SimulatedLibrary.SendManagerError(-1 - step.B % 100);
                m_totals.LibraryEvents++;
                break;
            case StormTests.Action.ManagerUnknown:
                Check(ReliabilityNative.QelSim_ManagerEvent(step.B % 2 == 0 ? 7u : 101u, step.B, 0));
                m_totals.LibraryEvents++;
                break;
            case StormTests.Action.Pump:
                Pump();
                break;
            case StormTests.Action.Query:
                Query(m_slots[step.A % Slots], strict: false);
                break;
            case StormTests.Action.SetPowerOff:
                SetPowerOff(m_slots[step.A % Slots], (short)(step.B * 257));
                break;
            case StormTests.Action.SetHandler:
                SetHandler(step.A % Slots, step.A / Slots % Kinds, (StormTests.Handler)(step.B % (int)StormTests.Handler.Kinds));
                break;
            case StormTests.Action.Create when m_slots[step.A % Slots].Qel is null:
                Create(m_slots[step.A % Slots]);
                break;
            case StormTests.Action.Dispose:
                Dispose(m_slots[step.A % Slots]);
                break;
            case StormTests.Action.DisposeOnOtherThread when m_slots[step.A % Slots].Qel is { } qel:
                // Counts as disposed at once; its native side goes when this thread next
                // dispatches, after the events queued before it.
                var thread = new Thread(qel.Dispose);
                thread.Start();
                thread.Join();
                m_slots[step.A % Slots].Qel = null;
                m_slots[step.A % Slots].Pens.Clear();
                Array.Clear(m_slots[step.A % Slots].Queued);
                m_disrupted = true;
                break;
        }
    }

    private void Replace(SimPen old, SimPen now) => m_simPens[m_simPens.IndexOf(old)] = now;

    private static void Announce(Slot slot, SimPen simPen) =>
        slot.Pens.Add(new PenModel { Id = simPen.Id, Generation = simPen.Generation, Connected = simPen.Connection != 0 });

    // A pen event reaches an instance's pen only once its announcement has been
    // dispatched; before that the library has no registration to post it to.
    private void StateEvent(SimPen simPen, uint connection, int kind)
    {
        m_totals.LibraryEvents++;
        foreach (Slot slot in Live)
        {
            foreach (PenModel pen in slot.Pens.Where(p => p.Id == simPen.Id && p.Generation == simPen.Generation))
            {
                if (pen.Pending)
                {
                    m_totals.StaleAnnouncements += pen.Stale ? 0 : 1;
                    pen.Stale = true;
                    continue;
                }
                pen.Connected = connection != 0;
                slot.Queued[kind]++;
            }
        }
    }

    private void Pump()
    {
        // The fields of the current instance are what the forwarders invoke,
        // whichever instance tracks the pen.
        int[] perEvent = QelNet.m_ptrQelNet is { } current && m_callsPerEvent.TryGetValue(current, out int[]? calls)
            ? calls
            : new int[Kinds];
        int[] expected = new int[Kinds];
        foreach (Slot slot in Live)
        {
            foreach (PenModel pen in slot.Pens.Where(p => p.Pending))
            {
                pen.Connected = FindSimPen(pen.Id) is { } simPen && simPen.Generation == pen.Generation
                    && simPen.Connection != 0;
                pen.Stale = false;
            }
            slot.Queued[NewPen] += slot.Pens.Count(p => p.Pending);
            for (int kind = 0; kind < Kinds; kind++)
            {
                expected[kind] += slot.Queued[kind] * perEvent[kind];
            }
        }
        int[] before = (int[])m_actual.Clone();
        SimulatedLibraryTestPump();
        foreach (Slot slot in m_slots)
        {
            slot.Pens.ForEach(p => p.Pending = false);
            Array.Clear(slot.Queued);
        }
        if (!m_disrupted)
        {
            for (int kind = 0; kind < Kinds; kind++)
            {
                Expect(m_actual[kind] - before[kind] == expected[kind],
                    $"handler calls of kind {kind}: {m_actual[kind] - before[kind]}, expected {expected[kind]}");
            }
        }
        m_disrupted = false;
        CheckQuiescent();
    }

    private static void SimulatedLibraryTestPump()
    {
        for (int dispatched = MessageLoop.DispatchPending(); dispatched > 0; dispatched = MessageLoop.DispatchPending())
        {
        }
    }

    private void Create(Slot slot)
    {
        var qel = new QelNet(new PassingClock());
        slot.Qel = qel;
        slot.Pens.Clear();
        foreach (SimPen simPen in m_simPens)
        {
            Announce(slot, simPen);
        }
        for (int kind = 0; kind < Kinds; kind++)
        {
            Assign(slot, kind);
        }
    }

    private static void Dispose(Slot slot)
    {
        if (slot.Qel is not { } qel)
        {
            return;
        }
        // Its queued events are released with it; their handlers never run.
        Array.Clear(slot.Queued);
        slot.Qel = null;
        slot.Pens.Clear();
        qel.Dispose();
    }

    private void SetHandler(int slotIndex, int kind, StormTests.Handler handler)
    {
        Slot slot = m_slots[slotIndex];
        slot.Handlers[kind] = handler;
        if (slot.Qel is not null)
        {
            Assign(slot, kind);
        }
    }

    private void Assign(Slot slot, int kind)
    {
        QelNet qel = slot.Qel!;
        int index = Array.IndexOf(m_slots, slot);
        void DisposeInstance()
        {
            Counted(kind);
            m_disrupted = true;
            Dispose(m_slots[(index + kind) % Slots]);
        }
        void CreateInstance()
        {
            Counted(kind);
            m_disrupted = true;
            Slot? free = m_slots.FirstOrDefault(s => s.Qel is null);
            if (free is not null)
            {
                Create(free);
            }
        }
        void QueryInstance()
        {
            Counted(kind);
            Query(slot, strict: false);
        }
        PenEventHandler? value = slot.Handlers[kind] switch
        {
            StormTests.Handler.None => null,
            StormTests.Handler.Count => () => Counted(kind),
            StormTests.Handler.Throw => () => CountedThenThrow(kind),
            StormTests.Handler.DisposeInstance => DisposeInstance,
            StormTests.Handler.CreateInstance => CreateInstance,
            StormTests.Handler.Query => QueryInstance,
            _ => (PenEventHandler)(() => Counted(kind)) + (() => CountedThenThrow(kind)) + (() => Counted(kind)),
        };
        if (!m_callsPerEvent.TryGetValue(qel, out int[]? perEvent))
        {
            m_callsPerEvent[qel] = perEvent = new int[Kinds];
        }
        // The combined value's throwing handler stops the one after it.
        perEvent[kind] = slot.Handlers[kind] switch
        {
            StormTests.Handler.None => 0,
            StormTests.Handler.Combined => 2,
            _ => 1,
        };
        switch (kind)
        {
            case NewPen:
                qel.m_onNewPen = value;
                break;
            case Disconnect:
                qel.m_onPenDisconnect = value;
                break;
            default:
                qel.m_onPenReconnect = value;
                break;
        }
    }

    private void Counted(int kind)
    {
        m_totals.Handlers++;
        m_actual[kind]++;
    }

    private void CountedThenThrow(int kind)
    {
        Counted(kind);
        throw new InvalidOperationException("a handler that fails");
    }

    // Between pumps the instance may not have heard of a pen that left yet; once
    // the queue is empty it must agree with the model.
    private void Query(Slot slot, bool strict)
    {
        if (slot.Qel is not { } qel)
        {
            return;
        }
        // A pen that has left, which the instance hears of at its next dispatch:
        // until then the library refuses its values.
        PenModel? first = slot.Pens.FirstOrDefault(p => p.Connected);
        bool firstGone = first is not null && FindSimPen(first.Id)?.Generation != first.Generation;
        try
        {
            bool connected = qel.IsConnected();
            string id = "unchanged";
            long battery = -1, free = -1, used = -1, powerOff = -1;
            bool found = qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref powerOff);
            Expect(found == connected, "GetFirstConnectedPenParams disagrees with IsConnected");
            if (!strict || firstGone)
            {
                return;
            }
            Expect(connected == (first is not null), $"IsConnected {connected} with the model's first pen {first?.Id}");
            if (first is null)
            {
                Expect(id == "unchanged" && battery == -1 && powerOff == -1, "references written without a pen");
                return;
            }
            Expect(id == first.Id.ToString("x16", CultureInfo.InvariantCulture), $"first pen {id}, expected {first.Id:x16}");
            Expect(battery is >= 0 and <= 100 && battery % 10 == 0, $"battery {battery}");
            Expect(powerOff == (long)FindSimPen(first.Id)!.Pen["AutoPowerOffDelay"], "power-off delay as the pen has it");
        }
        catch (QelException e) when ((!strict || firstGone) && e.Code is -4 or -5)
        {
            // A pen that has left refuses its operations until the instance hears of it.
        }
        catch (ObjectDisposedException) when (!strict && slot.Qel is null)
        {
            // Disposed by a handler while this query ran.
        }
    }

    private static void SetPowerOff(Slot slot, short delay)
    {
        if (slot.Qel is not { } qel)
        {
            return;
        }
        try
        {
            qel.SetAutoPowerOffForFirstConnectedPen(delay);
        }
        catch (QelException e) when (e.Code is -4 or -5)
        {
        }
    }

    private void CheckQuiescent()
    {
        uint pens = 0, managers = 0;
        foreach (Slot slot in Live)
        {
            Query(slot, strict: true);
            pens += (uint)slot.Pens.Count;
            managers++;
        }
        Expect(SimulatedLibrary.EventsOutstanding == 0, $"{SimulatedLibrary.EventsOutstanding} event handles left open");
        Expect(SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer) == 0, "raw-data buffers left open");
        Expect(SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen) == pens,
            $"{SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen)} pen handles for {pens} tracked pens");
        Expect(SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Registration) == pens + managers, "registrations");
        Expect(SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Manager) == managers, "manager handles");
    }

    private void Finish()
    {
        Pump();
        foreach (Slot slot in m_slots)
        {
            Dispose(slot);
        }
        SimulatedLibraryTestPump();
        Expect(SimulatedLibrary.OpenHandles == 0, $"{SimulatedLibrary.OpenHandles} handles open after teardown");
        Expect(SimulatedLibrary.BadHandleCalls == 0, "a call received a closed or unknown handle");
    }
}
