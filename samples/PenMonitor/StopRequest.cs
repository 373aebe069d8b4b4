using System;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// Ctrl-C (SIGINT) and SIGTERM ask the run to stop instead of ending the process
/// at once, so that the component is disposed of and the summary printed. The
/// session looks at the request between dispatches.
/// </summary>
internal sealed class StopRequest : IDisposable
{
    private readonly PosixSignalRegistration[] m_registrations = [];
    private int m_signal;

    private StopRequest(bool register)
    {
        if (register)
        {
            m_registrations = [.. new[] { PosixSignal.SIGINT, PosixSignal.SIGTERM }.Select(Register).OfType<PosixSignalRegistration>()];
        }
    }

    /// <summary>Handles both signals for the life of the returned object.</summary>
    public static StopRequest OnSignals() => new(register: true);

    /// <summary>One that is only ever asked by <see cref="Request"/>.</summary>
    public static StopRequest Manual() => new(register: false);

    /// <summary>The signal's number once one has arrived (2 for SIGINT, 15 for SIGTERM); 0 before.</summary>
    public int Signal => Volatile.Read(ref m_signal);

    /// <summary>Asks the run to stop as if the signal had arrived; the first request counts.</summary>
    public void Request(int signal) => Interlocked.CompareExchange(ref m_signal, signal, 0);

    /// <summary>Throws <see cref="StoppedException"/> once a stop was asked.</summary>
    public void ThrowIfRequested()
    {
        int signal = Signal;
        if (signal != 0)
        {
            throw new StoppedException(signal);
        }
    }

    public void Dispose()
    {
        foreach (PosixSignalRegistration registration in m_registrations)
        {
            registration.Dispose();
        }
    }

    // Null where the platform has no such signal: the run then ends as the runtime ends it.
    private PosixSignalRegistration? Register(PosixSignal signal)
    {
        try
        {
            return PosixSignalRegistration.Create(signal, context =>
            {
                // Keeps the process alive; the run ends itself at its next look.
                context.Cancel = true;
                Request(signal == PosixSignal.SIGINT ? 2 : 15);
            });
        }
        catch (PlatformNotSupportedException)
        {
            return null;
        }
    }
}

/// <summary>The run stopped on a signal; the exit code is 128 + its number, as shells report it.</summary>
internal sealed class StoppedException(int signal) : Exception($"stopped by {NameOf(signal)}")
{
    public int Signal { get; } = signal;

    public static string NameOf(int signal) => signal == 2 ? "SIGINT" : signal == 15 ? "SIGTERM" : $"signal {signal}";
}
