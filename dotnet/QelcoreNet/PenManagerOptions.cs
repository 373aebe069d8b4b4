using System;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>How <see cref="PenManager.StartAsync"/> runs a manager on a pen thread of its own.</summary>
public sealed class PenManagerOptions
{
    /// <summary>
    /// Whether the manager's events are raised on its pen thread even when
    /// <see cref="PenManager.StartAsync"/> was called where a <see cref="System.Threading.SynchronizationContext"/>
    /// (a UI thread's) would take them. False by default: they are raised on that context.
    /// </summary>
    public bool RaiseEventsOnPenThread { get; set; }

    /// <summary>
    /// Where the manager's logger comes from, as for <see cref="PenManager(Microsoft.Extensions.Logging.ILoggerFactory?)"/>;
    /// null (the default) logs nothing.
    /// </summary>
    public Microsoft.Extensions.Logging.ILoggerFactory? LoggerFactory { get; set; }

    // What the settle wait after a pen's power-off delay is measured on: the system's clock, or
    // a test's that lets the time pass at once or holds it.
    internal TimeProvider Clock { get; init; } = TimeProvider.System;

    // How the component's own asynchronous work asks for the way back to the manager's thread:
    // the post to its teardown window, or a test's that the queue refuses.
    internal Action<ComponentHandle, nint> PostResume { get; init; } = NativeProxy.PostResume;
}
