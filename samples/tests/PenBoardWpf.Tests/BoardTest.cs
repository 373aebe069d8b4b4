using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Linq;
using System.Threading.Tasks;
using Tavrex.Pen.Samples.PenMonitor.Tests;
using Tavrex.Pen.Simulation;
using Xunit;

// The simulated library is one per process: tests take turns.
[assembly: Xunit.v3.Parallelization(Mode = Xunit.Sdk.ParallelMode.None)]

namespace Tavrex.Pen.Samples.PenBoardWpf.Tests;

/// <summary>One change notification a view model raised: whose, which value, on which thread.</summary>
public sealed record Notification(object Sender, string Name, int ThreadId);

/// <summary>
/// A board made on the test's thread, which plays the UI thread: it dispatches the window
/// messages, while the simulated library acts from its own background thread as a device
/// library does. Every change notification of the board, its collections and its rows is
/// recorded with its thread.
/// </summary>
public abstract class BoardTest : SimulatedLibraryCheck
{
    // Long enough for a loaded machine; a pen event normally takes well under a millisecond.
    private static readonly TimeSpan s_patience = TimeSpan.FromSeconds(10);

    protected BoardTest()
    {
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);
    }

    protected int UiThread { get; } = Environment.CurrentManagedThreadId;

    protected List<Notification> Notifications { get; } = [];

    protected BoardViewModel? Board { get; private set; }

    /// <summary>The board on the pens there now, each announced and shown.</summary>
    protected BoardViewModel Start()
    {
        int present = (int)SimulatedLibrary.PenCount;
        Board = new BoardViewModel();
        Board.PropertyChanged += Record;
        Board.Pens.CollectionChanged += (sender, e) =>
        {
            Record(sender, new PropertyChangedEventArgs("Pens"));
            foreach (PenViewModel row in e.NewItems?.Cast<PenViewModel>() ?? [])
            {
                row.PropertyChanged += Record;
            }
        };
        Board.Events.CollectionChanged += (sender, _) => Record(sender, new PropertyChangedEventArgs("Events"));
        PumpUntil(() => Board.Pens.Count == present, "the pens there are announced");
        return Board;
    }

    /// <summary>A pen with its values, there once this returns.</summary>
    protected static SimulatedPen AddPen(ulong id, string name, ulong battery = 80, ulong free = 4096, ulong used = 0, ulong delay = 600)
    {
        SimulatedPen pen = SimulatedPen.Add(id, name);
        SimulatedLibrary.WaitIdle();
        pen["BatteryRemainingCapacity"] = battery;
        pen["FreeStrokesMemory"] = free;
        pen["UsedStrokesMemory"] = used;
        pen["AutoPowerOffDelay"] = delay;
        return pen;
    }

    /// <summary>Lets the library post all it has to, then dispatches this thread's messages until none is left.</summary>
    protected static void Pump()
    {
        SimulatedLibrary.WaitIdle();
        while (MessageLoop.DispatchPending() > 0)
        {
        }
    }

    /// <summary>Dispatches this thread's messages as they arrive until the condition holds.</summary>
    protected static void PumpUntil(Func<bool> done, string what)
    {
        DateTime end = DateTime.UtcNow + s_patience;
        Pump();
        while (!done())
        {
            Assert.True(DateTime.UtcNow < end, $"not within {s_patience.TotalSeconds} s: {what}");
            MessageLoop.WaitAndDispatch(TimeSpan.FromMilliseconds(50));
        }
    }

    /// <summary>Dispatches until the task has ended, as the UI thread goes on doing while it is awaited.</summary>
    protected static T Await<T>(Task<T> task, string what)
    {
        PumpUntil(() => task.IsCompleted, what);
        return task.GetAwaiter().GetResult();
    }

    /// <summary>The names of the values that <paramref name="sender"/> said changed, in order.</summary>
    protected string[] ChangesOf(object sender) =>
        [.. Notifications.Where(n => ReferenceEquals(n.Sender, sender)).Select(n => n.Name)];

    /// <summary>Every notification so far was raised on the thread that dispatches, the board's.</summary>
    protected void AssertAllOnUiThread()
    {
        Assert.NotEmpty(Notifications);
        Assert.All(Notifications, n => Assert.True(n.ThreadId == UiThread,
            $"{n.Sender.GetType().Name}.{n.Name} changed on thread {n.ThreadId}, not the board's {UiThread}"));
    }

    public override void Dispose()
    {
        Board?.Dispose();
        base.Dispose();
        GC.SuppressFinalize(this);
    }

    private void Record(object? sender, PropertyChangedEventArgs e) =>
        Notifications.Add(new Notification(sender!, e.PropertyName!, Environment.CurrentManagedThreadId));
}
