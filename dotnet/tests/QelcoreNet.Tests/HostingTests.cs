using System;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Hosting;
using Microsoft.Extensions.Logging;
using Tavrex.Pen.Hosting;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The manager that a hosted application's services inject: one for the container, on a pen
/// thread, logging through the container's loggers, started with the host and released with
/// the container; a manager that cannot start fails its resolution. The tests wait for tasks
/// rather than await them: the test thread's context is pumped only by the tests.
/// </summary>
public sealed class HostingTests : SimulatedLibraryTest
{
    private static readonly TimeSpan s_patience = TimeSpan.FromSeconds(10);

    private readonly RecordingLoggerFactory m_log = new();

    private ServiceProvider Services()
    {
        var services = new ServiceCollection();
        services.AddSingleton<ILoggerFactory>(m_log);
        services.AddPenManager();
        services.AddPenManager(_ => throw new InvalidOperationException("a second registration is not used"));
        return services.BuildServiceProvider();
    }

    private static void Await(Task task) =>
        Assert.True(task.Wait(s_patience, TestContext.Current.CancellationToken), "the task did not end");

    private static T Await<T>(Task<T> task)
    {
        Await((Task)task);
        return task.Result;
    }

    [Fact]
    public void OneManagerOnItsPenThreadLogsThroughTheContainerAndLeavesWithIt()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x00a1b2c3d4e5f601, "alpha");
        ServiceProvider provider = Services();

        PenManager manager = provider.GetRequiredService<PenManager>();
        Assert.Same(manager, provider.GetRequiredService<PenManager>());
        Assert.Single(provider.GetServices<IHostedService>());
        // Called from a pool thread with no context of its own: the pen thread answers.
        ulong id = Await(Task.Run(() => WaitForPen(manager).Id, TestContext.Current.CancellationToken));
        Assert.Equal(simulated.Id, id);
        Assert.Contains(m_log.Entries.ToArray(), entry => entry.Category == "Tavrex.Pen.PenManager" &&
            entry.EventId.Id == 1 && (string?)entry["PenId"] == "00a1b2c3d4e5f601");

        Await(provider.DisposeAsync().AsTask());

        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
        Assert.Throws<ObjectDisposedException>(() => _ = manager.Pens);
    }

    [Fact]
    public void TheHostsStartMakesTheManagerWhoseEventsAreRaisedOnItsPenThread()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        using ServiceProvider provider = Services();
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);

        IHostedService starter = provider.GetServices<IHostedService>().Single();
        Assert.True(starter.StartAsync(TestContext.Current.CancellationToken).IsCompletedSuccessfully);

        Assert.NotEqual(0u, SimulatedLibrary.OpenHandles);
        var raisedOn = new TaskCompletionSource<string?>(TaskCreationOptions.RunContinuationsAsynchronously);
        PenManager manager = provider.GetRequiredService<PenManager>();
        manager.PenDisconnected += (_, _) => raisedOn.TrySetResult(Thread.CurrentThread.Name);
        WaitForPen(manager);
        simulated.Disconnect();
        Assert.Equal("Qelcore pen thread", Await(raisedOn.Task));
    }

    [Fact]
    public void AManagerThatCannotStartFailsItsResolutionAndLeavesNothingOpen()
    {
        SimulatedLibrary.FailNext("QEL_ManagerPopulate", (int)QelError.Device);
        using ServiceProvider provider = Services();

        QelException failure = Assert.Throws<QelException>(() => provider.GetRequiredService<PenManager>());

        Assert.Equal(QelError.Device, failure.Error);
        Assert.Equal(0u, SimulatedLibrary.OpenHandles);
    }

    // A bounded wait for the pen that the simulation already has to be announced.
    private static QelPen WaitForPen(PenManager manager)
    {
        DateTime deadline = DateTime.UtcNow + s_patience;
        while (manager.Pens.Count == 0)
        {
            Assert.True(DateTime.UtcNow < deadline, "no pen was announced");
            Thread.Sleep(5);
        }
        return manager.Pens[0];
    }
}
