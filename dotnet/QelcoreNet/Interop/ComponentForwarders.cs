using System;
using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The forwarders that the native side calls for every component of the process, whichever
/// public class made it: the handler fields of the current <see cref="QelNet"/>, and the
/// failures contained while a notification was dispatched, reported by the instance,
/// <see cref="QelNet"/> or <see cref="PenManager"/>, whose component it is.
/// </summary>
internal static unsafe class ComponentForwarders
{
    private static readonly object s_lock = new();
    private static bool s_installed;

    /// <summary>
    /// Hands the forwarders to the native side once per process, before the first component
    /// exists; a failed attempt (a missing library, say) is tried again by the next construction.
    /// </summary>
    /// <exception cref="DllNotFoundException">A library that the component needs was not found.</exception>
    // Stryker disable once all : runs once per process (see dotnet/tests/Mutation/once-per-process.tsv)
    internal static void EnsureInstalled()
    {
        lock (s_lock)
        {
            if (!s_installed)
            {
                NativeProxy.SetForwarders(new NativeForwarders
                {
                    OnNewPen = &OnNewPen,
                    OnPenDisconnect = &OnPenDisconnect,
                    OnPenReconnect = &OnPenReconnect,
                    OnContainedFailure = &OnContainedFailure,
                });
                s_installed = true;
            }
        }
    }

    // Each invokes one handler field of the current instance. Nothing may unwind into the native
    // frames below, so a handler's exception is caught, reported, and signalled to the native side.
    [UnmanagedCallersOnly]
    private static int OnNewPen() => Forward(QelNet.m_ptrQelNet?.m_onNewPen);

    [UnmanagedCallersOnly]
    private static int OnPenDisconnect() => Forward(QelNet.m_ptrQelNet?.m_onPenDisconnect);

    [UnmanagedCallersOnly]
    private static int OnPenReconnect() => Forward(QelNet.m_ptrQelNet?.m_onPenReconnect);

    private static int Forward(PenEventHandler? handler) =>
        handler is null ? 0 : MessageLoop.InvokeContained(handler, static invoked => invoked(), handler);

    // A library failure that the native side contained while it dispatched a notification of the
    // component with that context (a new pen that could not be set up, say): reported like a
    // handler's exception, by the instance whose component it is. Nothing may unwind into the
    // native frames below.
    [UnmanagedCallersOnly]
    private static void OnContainedFailure(nint context, int status, int code, int where)
    {
        try
        {
            object? owner = ComponentOwners.Find<object>(context);
            Exception failure = NativeProxy.ContainedFailure(status, code, where);
            MessageLoop.ReportContained(owner ?? typeof(MessageLoop), failure);
            // After the report, which never throws, so that a logger that throws cannot hide it.
            (owner as PenManager)?.LogContained(failure);
        }
        catch (Exception)
        {
            // Describing the failure failed; there is no one left to tell.
        }
    }
}
