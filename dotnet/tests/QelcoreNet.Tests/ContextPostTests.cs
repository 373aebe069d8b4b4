using System;
using System.Collections.Generic;
using System.Threading;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Work posted to a thread's <see cref="MessageLoopSynchronizationContext"/>: what it refuses,
/// the room it takes in the thread's queue, and its place among the pen events.
/// </summary>
public sealed class ContextPostTests : SimulatedLibraryTest
{
    [Fact]
    public void NoWorkIsTakenWithoutItsCallback()
    {
        var context = (MessageLoopSynchronizationContext)SynchronizationContext.Current!;

        Assert.Equal("d", Assert.Throws<ArgumentNullException>(() => context.Post(null!, null)).ParamName);
        Assert.Equal("d", Assert.Throws<ArgumentNullException>(() => context.Send(null!, null)).ParamName);
        Assert.Equal("d", Assert.Throws<ArgumentNullException>(() => EndedThread.RunOrThrow(() => context.Send(null!, null))).ParamName);
        Assert.Equal(0, Pump());
    }

    // A thread's queue holds a limited number of messages: work posted before a dispatch shares one.
    [Fact]
    public void WorkPostedBeforeADispatchTakesOneMessageAndRunsInOrder()
    {
        SynchronizationContext context = SynchronizationContext.Current!;
        var ran = new List<int>();

        for (int i = 0; i < 3; i++)
        {
            context.Post(state => ran.Add((int)state!), i);
        }

        Assert.Equal(1, Pump());
        Assert.Equal(new[] { 0, 1, 2 }, ran);
    }

    // Work that posts more work cannot hold the pen events back: what it posts waits behind them.
    [Fact]
    public void WorkPostedByPostedWorkRunsAfterThePenEventsAlreadyQueued()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, _) = Track(simulated);
        using (manager)
        {
            SynchronizationContext context = SynchronizationContext.Current!;
            var ran = new List<string>();
            manager.RawDataReceived += (_, _) => ran.Add("pen event");

            context.Post(_ =>
            {
                ran.Add("work");
                context.Post(_ => ran.Add("work it posted"), null);
            }, null);
            simulated.SendRawData(new byte[] { 1 });
            Pump();

            Assert.Equal(new[] { "work", "pen event", "work it posted" }, ran);
        }
    }

    [Fact]
    public void PostedWorkRunsInTheExecutionContextOfItsPost()
    {
        SynchronizationContext context = SynchronizationContext.Current!;
        var value = new AsyncLocal<string?>();
        string? seen = null;
        value.Value = "of the post";

        context.Post(_ => seen = value.Value, null);
        value.Value = "after it";
        Pump();

        Assert.Equal("of the post", seen);
    }
}
