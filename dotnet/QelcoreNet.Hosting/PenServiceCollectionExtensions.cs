using System;
using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.DependencyInjection.Extensions;
using Microsoft.Extensions.Hosting;
using Microsoft.Extensions.Logging;

namespace Tavrex.Pen.Hosting;

/// <summary>The registration of a <see cref="PenManager"/> in an application's services.</summary>
public static class PenServiceCollectionExtensions
{
    /// <summary>
    /// Registers one <see cref="PenManager"/> for the whole application, running on a pen thread
    /// of its own (<see cref="PenManager.StartAsync"/>), so that services may inject it and call
    /// it from any thread. It starts when it is first resolved, or at the latest when the host
    /// starts, and is disposed, with every library handle it held, when the host's services are.
    /// </summary>
    /// <param name="services">The application's services.</param>
    /// <param name="configure">Changes to the options, or null. Unless it says otherwise, the
    /// manager logs through the application's <see cref="ILoggerFactory"/> and raises its events
    /// on its pen thread: a service has no thread of its own that would take them. Set
    /// <see cref="PenManagerOptions.RaiseEventsOnPenThread"/> to false to have them raised on the
    /// <see cref="System.Threading.SynchronizationContext"/> of the thread that first resolves the
    /// manager instead.</param>
    /// <returns><paramref name="services"/>, for further registrations.</returns>
    /// <remarks>A second call adds nothing: there is one manager, with the first call's options.
    /// A manager that cannot start (the vendor's library missing, say) makes its resolution and
    /// the host's start throw the manager's exception.</remarks>
    public static IServiceCollection AddPenManager(this IServiceCollection services, Action<PenManagerOptions>? configure = null)
    {
        ArgumentNullException.ThrowIfNull(services);
        services.TryAddSingleton(provider =>
        {
            var options = new PenManagerOptions { RaiseEventsOnPenThread = true };
            configure?.Invoke(options);
            options.LoggerFactory ??= provider.GetService<ILoggerFactory>();
            return StartBlocking(options);
        });
        services.TryAddEnumerable(ServiceDescriptor.Singleton<IHostedService, PenManagerStarter>());
        return services;
    }

    // A factory of the container cannot await. The start only waits for the pen thread, which
    // completes it without the caller's context, so blocking here cannot deadlock.
    private static PenManager StartBlocking(PenManagerOptions options) =>
        PenManager.StartAsync(options).GetAwaiter().GetResult();
}
