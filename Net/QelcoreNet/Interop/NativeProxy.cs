using System;
using System.ComponentModel;
using System.Text;

namespace Tavrex.Pen.Interop;

/// <summary>
/// One method per native entry: calls it, and turns a failing status into the
/// .NET exception that stands for it, through <see cref="Ensure"/>.
/// </summary>
internal static unsafe class NativeProxy
{
    // An entry that acts on one native object: (object, out code) → status.
    private static void Act(delegate*<nint, int*, int> entry, nint target)
    {
        int code = 0;
        Ensure(entry(target, &code), code);
    }

    // An entry that reads one value of one native object: (object, out value, out code) → status.
    private static T Ask<T>(delegate*<nint, T*, int*, int> entry, nint target)
        where T : unmanaged
    {
        T value = default;
        int code = 0;
        Ensure(entry(target, &value, &code), code);
        return value;
    }

    internal static void SetForwarders(delegate* unmanaged<int> onNewPen, delegate* unmanaged<int> onPenDisconnect,
        delegate* unmanaged<int> onPenReconnect) =>
        Ensure(NativeMethods.QelNet_SetForwarders(onNewPen, onPenDisconnect, onPenReconnect), 0);

    internal static void SetContainedFailureForwarder(delegate* unmanaged<int, int, int, void> forwarder) =>
        Ensure(NativeMethods.QelNet_SetContainedFailureForwarder(forwarder), 0);

    /// <summary>
    /// The exception for a failure that the native side contained while it dispatched
    /// a notification; its <see cref="Exception.Source"/> tells where that happened.
    /// </summary>
    internal static Exception ContainedFailure(int status, int code, int where)
    {
        Exception failure = Failure(status, code);
        failure.Source = "QelcoreNet: " + where switch
        {
            1 => "fetching the record of a notification's event",
            2 => "handling a pen or manager event",
            3 => "closing a notification's event",
            4 => "discarding the notifications of a leaving object",
            _ => "dispatching a notification",
        };
        return failure;
    }

    /// <summary>
    /// A new notifier; <paramref name="created"/> tells whether its window could be made,
    /// and when it could not, <paramref name="windowError"/> is the Windows error.
    /// </summary>
    internal static nint NotifierCreate(out bool created, out int windowError)
    {
        nint notifier = 0;
        int made = 0;
        int code = 0;
        Ensure(NativeMethods.QelNet_NotifierCreate(&notifier, &made, &code), code);
        created = made != 0;
        windowError = created ? 0 : code;
        return notifier;
    }

    internal static void NotifierDestroy(nint notifier) => Act(&NativeMethods.QelNet_NotifierDestroy, notifier);

    internal static void NotifierDelete(nint notifier) => Act(&NativeMethods.QelNet_NotifierDelete, notifier);

    internal static nint ManagerCreate(nint notifier) => Ask<nint>(&NativeMethods.QelNet_ManagerCreate, notifier);

    internal static void ManagerPopulate(nint manager) => Act(&NativeMethods.QelNet_ManagerPopulate, manager);

    internal static void ManagerDelete(nint manager) => Act(&NativeMethods.QelNet_ManagerDelete, manager);

    internal static uint ConnectedPens(nint manager) => Ask<uint>(&NativeMethods.QelNet_ConnectedPens, manager);

    /// <summary>The first connected pen of the manager, or 0 when none is connected.</summary>
    internal static nint FirstConnectedPen(nint manager) => Ask<nint>(&NativeMethods.QelNet_FirstConnectedPen, manager);

    internal static ulong PenIdNumber(nint pen) => Ask<ulong>(&NativeMethods.QelNet_PenIdNumber, pen);

    internal static byte PenBatteryRemainingCapacity(nint pen) => Ask<byte>(&NativeMethods.QelNet_PenBatteryRemainingCapacity, pen);

    internal static uint PenStrokesMemoryFree(nint pen) => Ask<uint>(&NativeMethods.QelNet_PenStrokesMemoryFree, pen);

    internal static uint PenStrokesMemoryUsed(nint pen) => Ask<uint>(&NativeMethods.QelNet_PenStrokesMemoryUsed, pen);

    internal static ushort PenAutoPowerOffDelay(nint pen) => Ask<ushort>(&NativeMethods.QelNet_PenAutoPowerOffDelay, pen);

    internal static void PenSetAutoPowerOffDelay(nint pen, ushort value)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenSetAutoPowerOffDelay(pen, value, &code), code);
    }

    /// <summary>On the creating thread: the window that performs a teardown handed over from another thread.</summary>
    internal static nint TeardownWindowCreate()
    {
        nint window = 0;
        int code = 0;
        Ensure(NativeMethods.QelNet_TeardownWindowCreate(&window, &code), code);
        return window;
    }

    /// <summary>
    /// Hands the release of a manager and a notifier to the teardown window's thread.
    /// False when that thread has ended with its window: the caller releases both itself.
    /// </summary>
    internal static bool PostTeardown(nint window, nint manager, nint notifier)
    {
        int posted = 0;
        int code = 0;
        Ensure(NativeMethods.QelNet_PostTeardown(window, manager, notifier, &posted, &code), code);
        return posted != 0;
    }

    /// <summary>
    /// On the creating thread: true when a notification flush runs below the caller,
    /// so the native objects must not be released before it has returned.
    /// </summary>
    internal static bool ReleaseMustWait()
    {
        int mustPost = 0;
        Ensure(NativeMethods.QelNet_ReleaseMustWait(&mustPost), 0);
        return mustPost != 0;
    }

    /// <summary>
    /// Any thread: releases the objects of teardowns handed to creating threads that ended
    /// before performing them; how many.
    /// </summary>
    internal static uint ReleaseOrphanedTeardowns()
    {
        uint released = 0;
        Ensure(NativeMethods.QelNet_ReleaseOrphanedTeardowns(&released), 0);
        return released;
    }

    /// <summary>On the creating thread, after releasing there: destroys the unused teardown window.</summary>
    internal static void TeardownWindowDestroy(nint window) => Act(&NativeMethods.QelNet_TeardownWindowDestroy, window);

    /// <summary>Dispatches the calling thread's pending messages; how many, and whether WM_QUIT was taken.</summary>
    internal static uint DispatchPending(out bool quit)
    {
        uint dispatched = 0;
        int quitTaken = 0;
        Ensure(NativeMethods.QelNet_DispatchPending(&dispatched, &quitTaken), 0);
        quit = quitTaken != 0;
        return dispatched;
    }

    internal static bool WaitMessage(uint timeoutMs)
    {
        int arrived = 0;
        Ensure(NativeMethods.QelNet_WaitMessage(timeoutMs, &arrived), 0);
        return arrived != 0;
    }

    /// <summary>The library's text for a result code, or null when it has none to give.</summary>
    internal static string? TryErrorDescription(int error)
    {
        try
        {
            uint length = 0;
            if (NativeMethods.QelNet_ErrorDescription(error, null, 0, &length) != (int)NativeStatus.Ok)
            {
                return null;
            }
            byte[] text = new byte[length];
            fixed (byte* buffer = text)
            {
                uint written = 0;
                if (NativeMethods.QelNet_ErrorDescription(error, buffer, length, &written) != (int)NativeStatus.Ok)
                {
                    return null;
                }
                return Encoding.UTF8.GetString(text, 0, (int)Math.Min(written, length));
            }
        }
        catch (DllNotFoundException)
        {
            // Describing a failure must not hide it behind a loading failure.
            return null;
        }
        catch (EntryPointNotFoundException)
        {
            return null;
        }
    }

    /// <summary>Throws the exception that a failing status stands for.</summary>
    internal static void Ensure(int status, int code)
    {
        if (status != (int)NativeStatus.Ok)
        {
            throw Failure(status, code);
        }
    }

    /// <summary>The one table from failing status kinds to exceptions.</summary>
    private static Exception Failure(int status, int code) => (NativeStatus)status switch
    {
        NativeStatus.Library => new QelException(code),
        NativeStatus.Win32 => new Win32Exception(code),
        NativeStatus.NoMemory => new OutOfMemoryException(),
        NativeStatus.Argument => new ArgumentException("The native half refused a null instance or result pointer."),
        _ => new InvalidOperationException(
            "The native half failed unexpectedly (status " + status.ToString(System.Globalization.CultureInfo.InvariantCulture) + ")."),
    };
}
