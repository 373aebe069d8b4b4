using System;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Hosting;

namespace Tavrex.Pen.Hosting;

/// <summary>
/// Starts the application's <see cref="PenManager"/> with the host, so that the pens are
/// tracked (and their arrivals logged) even when no service has asked for it yet. The
/// container, not this service, disposes the manager, after every hosted service has stopped,
/// so that none of them meets a disposed manager while it stops.
/// </summary>
internal sealed class PenManagerStarter(IServiceProvider services) : IHostedService
{
    public Task StartAsync(CancellationToken cancellationToken)
    {
        _ = services.GetRequiredService<PenManager>();
        return Task.CompletedTask;
    }

    public Task StopAsync(CancellationToken cancellationToken) => Task.CompletedTask;
}
