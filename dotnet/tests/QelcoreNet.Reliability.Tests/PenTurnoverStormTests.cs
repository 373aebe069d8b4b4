using System;
using System.Collections.Generic;
using System.Linq;
using Tavrex.Pen.Simulation;
using Tavrex.Pen.Tests;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Seeded random sequences of pens coming and going through one PenManager (added,
/// removed, disconnected, reconnected, sending data, forgotten, asked for a value; some
/// changes made together before one dispatch), each step followed by checks against a
/// model: the pens listed in order, their state and look-up, their library handles, and the
/// events of every pen object, a removal once and nothing after a pen has left.
/// QEL_NET_STORM_SEQUENCES sets how many (default 300), QEL_NET_STORM_SEED the first seed.
/// </summary>
public sealed class PenTurnoverStormTests(ITestOutputHelper output) : SimulatedLibraryTest
{
    private const int Ids = 6;

    private enum Action { Add, Remove, Disconnect, Reconnect, RawData, Forget, Query, AddAndRemove, RemoveAndAdd, DropAndReturn, Count }

    private static readonly int[] s_weights = [8, 4, 4, 4, 3, 3, 3, 2, 2, 2];

    private readonly record struct Step(Action Action, int Id, bool Connected);

    // What the simulated library holds of one identifier.
    private sealed class Truth
    {
        public SimulatedPen? Pen;
        public bool Connected;
    }

    // What was raised for one pen object, in order.
    private sealed class Heard
    {
        public readonly List<string> Events = [];
        public bool Left;
    }

    private static List<Step> Generate(int seed, int length)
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
            steps.Add(new Step((Action)action, random.Next(1, Ids + 1), random.Next(4) != 0));
        }
        return steps;
    }

    [Fact]
    public void RandomPenTurnoverThroughAManagerKeepsEveryInvariant()
    {
        int count = Figures.FromEnvironment("QEL_NET_STORM_SEQUENCES", 300);
        int firstSeed = Figures.FromEnvironment("QEL_NET_STORM_SEED", 20270102);
        long steps = 0, checks = 0, removals = 0, forgotten = 0;
        for (int seed = firstSeed; seed < firstSeed + count; seed++)
        {
            List<Step> sequence = Generate(seed, 40);
            SimulatedLibrary.Reset();
            string? failure = Run(sequence, ref checks, ref removals, ref forgotten);
            SimulatedLibrary.ResetDiscardingHandles();
            Assert.True(failure is null, $"seed {seed}: {failure}{Environment.NewLine}  " + string.Join(" ", sequence));
            steps += sequence.Count;
        }
        Figures.Report(output, $"[ storm    ] .NET pens coming and going: {count} sequences, {steps} steps, {removals} removals, "
            + $"{forgotten} pens forgotten, {checks} invariant checks");
    }

    private static string? Run(List<Step> sequence, ref long checks, ref long removals, ref long forgotten)
    {
        var truth = Enumerable.Range(0, Ids + 1).Select(_ => new Truth()).ToArray();
        var heard = new Dictionary<QelPen, Heard>(ReferenceEqualityComparer.Instance);
        var listed = new List<ulong>(); // the identifiers the manager should list, in order
        string? failure = null;
        using (var manager = new PenManager())
        {
            void Record(QelPen pen, string kind)
            {
                Heard of = heard.TryGetValue(pen, out Heard? known) ? known : heard[pen] = new Heard();
                if (of.Left)
                {
                    failure ??= $"{kind} raised for pen {pen.IdText} after it had left";
                }
                of.Events.Add(kind);
                of.Left |= kind == "removed";
            }
            manager.PenAdded += (_, e) => Record(e.Pen, "added");
            manager.PenDisconnected += (_, e) => Record(e.Pen, "disconnected");
            manager.PenReconnected += (_, e) => Record(e.Pen, "reconnected");
            manager.PenRemoved += (_, e) => Record(e.Pen, "removed");
            manager.RawDataReceived += (_, e) => Record(e.Pen, "raw data");

            void Add(int id, bool connected)
            {
                truth[id].Pen = SimulatedPen.Add((ulong)id, "pen", connected ? 1u : 0u);
                truth[id].Connected = connected;
            }
            void Remove(int id)
            {
                truth[id].Pen!.Remove();
                truth[id].Pen = null;
            }

            foreach (Step step in sequence)
            {
                Truth at = truth[step.Id];
                QelPen? tracked = manager.Pens.FirstOrDefault(p => p.Id == (ulong)step.Id);
                switch (step.Action)
                {
                    case Action.Add when at.Pen is null:
                        Add(step.Id, step.Connected);
                        listed.Add((ulong)step.Id);
                        break;
                    case Action.Remove when at.Pen is not null:
                        Remove(step.Id);
                        if (listed.Remove((ulong)step.Id))
                        {
                            removals++;
                        }
                        break;
                    case Action.Disconnect when at.Pen is not null && at.Connected:
                        at.Pen.Disconnect();
                        at.Connected = false;
                        break;
                    case Action.Reconnect when at.Pen is not null && !at.Connected:
                        at.Pen.Reconnect();
                        at.Connected = true;
                        break;
                    case Action.RawData when at.Pen is not null && at.Connected:
                        at.Pen.SendRawData([1, 2]);
                        break;
                    case Action.Forget when tracked is not null:
                        if (tracked.IsConnected)
                        {
                            try
                            {
                                manager.Forget(tracked);
                                return $"a connected pen {tracked.IdText} was forgotten";
                            }
                            catch (InvalidOperationException)
                            {
                            }
                        }
                        else
                        {
                            manager.Forget(tracked);
                            heard.TryAdd(tracked, new Heard());
                            heard[tracked].Left = true;
                            listed.Remove((ulong)step.Id);
                            forgotten++;
                        }
                        break;
                    case Action.Query when tracked is not null:
                        try
                        {
                            _ = tracked.BatteryLevel;
                            if (!at.Connected)
                            {
                                return $"a disconnected pen {tracked.IdText} answered";
                            }
                        }
                        catch (QelException e) when (e.Error == QelError.NotConnected && !at.Connected)
                        {
                        }
                        break;
                    case Action.AddAndRemove when at.Pen is null:
                        Add(step.Id, step.Connected);
                        Remove(step.Id);
                        break;
                    case Action.RemoveAndAdd when at.Pen is not null:
                        Remove(step.Id);
                        if (listed.Remove((ulong)step.Id))
                        {
                            removals++;
                        }
                        Add(step.Id, step.Connected);
                        listed.Add((ulong)step.Id);
                        break;
                    case Action.DropAndReturn when at.Pen is not null && at.Connected:
                        at.Pen.Disconnect();
                        at.Pen.Reconnect();
                        break;
                }
                Pump();
                if ((failure ??= Check(manager, truth, listed, heard)) is not null)
                {
                    return $"after {step}: {failure}";
                }
                checks++;
            }
        }
        foreach ((QelPen pen, Heard of) in heard)
        {
            int removed = of.Events.Count(e => e == "removed");
            if (removed > 1 || (of.Events.Count > 0 && of.Events[0] != "added"))
            {
                return $"pen {pen.IdText} heard {string.Join(", ", of.Events)}";
            }
        }
        return SimulatedLibrary.OpenHandles == 0 ? null : $"{SimulatedLibrary.OpenHandles} library handles left open";
    }

    private static string? Check(PenManager manager, Truth[] truth, List<ulong> listed, Dictionary<QelPen, Heard> heard)
    {
        IReadOnlyList<QelPen> pens = manager.Pens;
        if (!pens.Select(p => p.Id).SequenceEqual(listed))
        {
            return $"the manager lists {string.Join(",", pens.Select(p => p.Id))}, not {string.Join(",", listed)}";
        }
        foreach (QelPen pen in pens)
        {
            Truth at = truth[pen.Id];
            if (!pen.IsTracked || pen.IsConnected != at.Connected)
            {
                return $"pen {pen.IdText} shows tracked {pen.IsTracked}, connected {pen.IsConnected}";
            }
            if (!manager.TryGetPen(pen.Id, out QelPen? found) || found != pen)
            {
                return $"pen {pen.IdText} is not found by its identifier";
            }
            if (heard.TryGetValue(pen, out Heard? of) && of.Left)
            {
                return $"pen {pen.IdText} is listed after it left";
            }
        }
        foreach ((QelPen pen, Heard of) in heard)
        {
            if (of.Left && pen.IsTracked)
            {
                return $"pen {pen.IdText} left but is still tracked";
            }
        }
        uint penHandles = SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Pen);
        return penHandles == pens.Count ? null : $"{penHandles} pen handles open for {pens.Count} pens listed";
    }
}
