using System;
using System.Collections.Concurrent;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Hosting;
using Microsoft.Extensions.Logging;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenWorker.Simulation;

/// <summary>
/// Simulated pens for the worker, driven from a service of their own as a user's pens would
/// come and go: two pens arrive, one leaves for a moment and returns. With <c>--once</c> the
/// application stops when that is done, for a run that ends by itself.
/// </summary>
internal sealed partial class SimulatedPens(PenManager pens, IHostApplicationLifetime lifetime,
    ILogger<SimulatedPens> logger, SimulatedPens.Settings settings) : BackgroundService
{
    private const ulong AlphaId = 0x00A1B2C3D4E5F601;
    private const ulong BetaId = 0x00A1B2C3D4E5F602;

    /// <summary>Whether the application stops when the pens have done their round.</summary>
    internal sealed record Settings(bool Once);

    private readonly ConcurrentDictionary<ulong, TaskCompletionSource> m_acknowledged = new();

    /// <summary>Sets the simulated library up before the manager opens it, and adds the service.</summary>
    public static void AddTo(HostApplicationBuilder builder)
    {
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);              // the pens speak from the library's own thread, as real ones do
        bool once = Environment.GetCommandLineArgs().Skip(1).Contains("--once");
        builder.Services.AddSingleton(new Settings(once));
        builder.Services.AddHostedService<SimulatedPens>();
    }

    /// <summary>After the host is gone: what the library still holds open, which should be nothing.</summary>
    public static void ReportHandlesLeft()
    {
        SimulatedLibrary.SetAsync(false);
        Console.WriteLine($"library handles left open: {SimulatedLibrary.OpenHandles}");
    }

    protected override async Task ExecuteAsync(CancellationToken stoppingToken)
    {
        var disconnected = new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously);
        var reconnected = new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously);
        pens.WriteAcknowledged += (_, e) => Acknowledged(e.Pen.Id).TrySetResult();
        pens.PenDisconnected += (_, _) => disconnected.TrySetResult();
        pens.PenReconnected += (_, _) => reconnected.TrySetResult();

        LogStep("alpha arrives");
        SimulatedPen alpha = SimulatedPen.Add(AlphaId, "alpha");
        await Acknowledged(AlphaId).Task.WaitAsync(stoppingToken);
        LogStep("beta arrives");
        SimulatedPen.Add(BetaId, "beta");
        await Acknowledged(BetaId).Task.WaitAsync(stoppingToken);
        LogStep("alpha leaves for a moment");
        alpha.Disconnect();
        await disconnected.Task.WaitAsync(stoppingToken);
        alpha.Reconnect();
        await reconnected.Task.WaitAsync(stoppingToken);
        LogStep("both pens are back");
        if (settings.Once)
        {
            lifetime.StopApplication();
        }
    }

    private TaskCompletionSource Acknowledged(ulong id) =>
        m_acknowledged.GetOrAdd(id, _ => new TaskCompletionSource(TaskCreationOptions.RunContinuationsAsynchronously));

    [LoggerMessage(EventId = 1, Level = LogLevel.Information, Message = "Simulation: {Step}")]
    private partial void LogStep(string step);
}
