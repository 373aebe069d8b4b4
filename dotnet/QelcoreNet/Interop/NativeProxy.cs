using System;
using System.ComponentModel;
using System.Diagnostics.CodeAnalysis;
using System.Runtime.CompilerServices;
using System.Text;

namespace Tavrex.Pen.Interop;

/// <summary>
/// One method per native entry: calls it, and turns a failing status into the
/// .NET exception that stands for it, through <see cref="Failure(int, int)"/>; a pen's
/// entry names its library function and the pen in a library failure
/// (<see cref="Ensure(int, int, string, nint)"/>). Those of the pen entry rows are
/// generated with their imports.
/// </summary>
internal static unsafe partial class NativeProxy
{
    // An entry that reads one value of one native object: (object, out value, out code) → status.
    private static T Ask<TTarget, T>(delegate*<TTarget, T*, int*, int> entry, TTarget target)
        where T : unmanaged
    {
        T value = default;
        int code = 0;
        Ensure(entry(target, &value, &code), code);
        return value;
    }

    internal static void SetForwarders(NativeForwarders forwarders)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_SetForwarders(&forwarders, &code), code);
    }

    /// <summary>
    /// The exception for a failure that the native side contained while it dispatched
    /// a notification; its <see cref="Exception.Source"/> tells where that happened.
    /// </summary>
    internal static Exception ContainedFailure(int status, int code, int where)
    {
        Exception failure = Failure(status, code);
        failure.Source = "QelcoreNet: " + (ContainedAt)where switch
        {
            ContainedAt.EventRecord => "fetching the record of a notification's event",
            ContainedAt.OnEvent => "handling a pen or manager event",
            ContainedAt.EventClose => "closing a notification's event",
            ContainedAt.Flush => "discarding the notifications of a leaving object",
            _ => "dispatching a notification",
        };
        return failure;
    }

    /// <summary>
    /// A new component on the calling thread, whose contained failures come with
    /// <paramref name="context"/>. A failure is thrown after the native side has
    /// released what it had made; when that release failed too, its exception is in the
    /// thrown one's <see cref="Exception.Data"/> under <see cref="ReleaseFailureKey"/>.
    /// </summary>
    internal static ComponentHandle Create(nint context)
    {
        int code = 0;
        int releaseStatus = 0;
        int releaseCode = 0;
        int status = NativeMethods.QelNet_Create(out ComponentHandle component, context, &code, &releaseStatus,
            &releaseCode);
        return Created(component, status, code, releaseStatus, releaseCode);
    }

    /// <summary>
    /// Where a failed construction, of <see cref="QelNet"/> or of <see cref="PenManager"/>, keeps
    /// the failure of releasing what it had made, in the exception that it throws; the name
    /// that the public class documents.
    /// </summary>
    internal const string ReleaseFailureKey = "Tavrex.Pen.QelNet.ReleaseFailure";

    private static ComponentHandle Created(ComponentHandle component, int status, int code, int releaseStatus,
        int releaseCode)
    {
        if (status == (int)NativeStatus.Ok)
        {
            return component;
        }
        component.Dispose();
        Exception failure = Failure(status, code);
        if (releaseStatus != (int)NativeStatus.Ok)
        {
            failure.Data[ReleaseFailureKey] = Failure(releaseStatus, releaseCode);
        }
        throw failure;
    }

    /// <summary>
    /// Any thread: releases the components handed to creating threads that ended before
    /// releasing them. Every release of a component does this first.
    /// </summary>
    internal static void ReleaseLeftByEndedThreads()
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_Release(0, &code), code);
    }

    internal static void SetPenEventForwarder(delegate* unmanaged<nint, nint, nint, QelNetPenEventData*, int> forwarder)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_SetPenEventForwarder(forwarder, &code), code);
    }

    /// <summary>The number that the native pen hands back with each later event of it; 0 for none.</summary>
    internal static void SetPenContext(nint pen, nint penContext)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenSetContext(pen, penContext, &code), code);
    }

    /// <summary>The library function that a write stands for, in its failures, those that end it later too.</summary>
    internal const string PenWriteFunction = "QEL_PenWrite";

    /// <summary>Writes the bytes to the pen in a buffer of that id; the library acknowledges it later.</summary>
    internal static void PenWrite(nint pen, ReadOnlySpan<byte> data, uint bufferId)
    {
        int code = 0;
        fixed (byte* bytes = data)
        {
            Ensure(NativeMethods.QelNet_PenWrite(pen, bytes, (uint)data.Length, bufferId, &code), code, PenWriteFunction,
                pen);
        }
    }

    /// <summary>
    /// A new observed component on the calling thread, whose pen events and contained failures
    /// come with <paramref name="context"/>; failures as <see cref="Create"/> reports them.
    /// </summary>
    internal static ComponentHandle CreateObserved(nint context)
    {
        int code = 0;
        int releaseStatus = 0;
        int releaseCode = 0;
        int status = NativeMethods.QelNet_CreateObserved(out ComponentHandle component, context, &code,
            &releaseStatus, &releaseCode);
        return Created(component, status, code, releaseStatus, releaseCode);
    }

    /// <summary>Releases a tracked pen of the component, whatever its state; handlers of other pens may run.</summary>
    internal static void ForgetPen(ComponentHandle component, nint pen)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_ForgetPen(component, pen, &code), code);
    }

    // Called directly, not through Ask: the import's stub is then compiled into the caller, where
    // a call through a function pointer costs as much again as this entry's own work.
    internal static bool IsPenConnected(nint pen)
    {
        NativeBool connected = default;
        int code = 0;
        Ensure(NativeMethods.QelNet_PenIsConnected(pen, &connected, &code), code);
        return connected;
    }

    /// <summary>The pen's name as the library last gave it, read as UTF-8.</summary>
    internal static string PenName(nint pen)
    {
        Ensure(ReadText(&NativeMethods.QelNet_PenName, pen, out string name, out int code), code);
        return name;
    }

    // A text entry's two-call convention: the length, then the bytes, read as UTF-8. An empty
    // text needs no second call, which could pass only a null buffer (fixed over an empty array)
    // and would be refused as a null result pointer.
    private static int ReadText<TSource>(delegate*<TSource, byte*, uint, uint*, int*, int> entry, TSource source,
        out string text, out int code)
    {
        text = string.Empty;
        uint length = 0;
        int failure = 0;
        int status = entry(source, null, 0, &length, &failure);
        code = failure;
        if (status != (int)NativeStatus.Ok || length == 0)
        {
            return status;
        }
        byte[] bytes = new byte[length];
        uint written = 0;
        fixed (byte* buffer = bytes)
        {
            status = entry(source, buffer, length, &written, &failure);
        }
        code = failure;
        if (status == (int)NativeStatus.Ok)
        {
            text = Encoding.UTF8.GetString(bytes, 0, (int)Math.Min(written, length));
        }
        return status;
    }

    internal static uint ConnectedPens(ComponentHandle component) =>
        Ask<ComponentHandle, uint>(&NativeMethods.QelNet_ConnectedPens, component);

    /// <summary>The first connected pen of the component, or 0 when none is connected.</summary>
    internal static nint FirstConnectedPen(ComponentHandle component) =>
        Ask<ComponentHandle, nint>(&NativeMethods.QelNet_FirstConnectedPen, component);

    /// <summary>A new request of the library for <paramref name="dataSize"/> bytes (at most 65535), the caller's.</summary>
    internal static RequestHandle CreateRequest(uint dataSize)
    {
        int code = 0;
        int status = NativeMethods.QelNet_RequestCreate(dataSize, out RequestHandle request, &code);
        return Owned(request, status == (int)NativeStatus.Ok ? null : Failure(status, code, "QEL_CreateRequest"));
    }

    internal static void PenRequest(nint pen, RequestHandle request)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PenRequest(pen, request, &code), code, "QEL_PenRequest", pen);
    }

    /// <summary>The pen's image of <paramref name="size"/> bytes at <paramref name="offset"/>, the caller's.</summary>
    internal static RequestHandle PenGetImage(nint pen, ushort offset, ushort size)
    {
        int code = 0;
        int status = NativeMethods.QelNet_PenGetImage(pen, offset, size, out RequestHandle image, &code);
        return Owned(image, status == (int)NativeStatus.Ok ? null : PenFailure(status, code, "QEL_PenGetImage", pen));
    }

    internal static void PenDfuDownload(nint pen, ReadOnlySpan<byte> data, uint address)
    {
        int code = 0;
        fixed (byte* bytes = data)
        {
            Ensure(NativeMethods.QelNet_PenDfuDownload(pen, bytes, (uint)data.Length, address, &code), code,
                "QEL_DfuDownload", pen);
        }
    }

    internal static void SetResumeForwarder(delegate* unmanaged<nint, void> forwarder)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_SetResumeForwarder(forwarder, &code), code);
    }

    /// <summary>Posts a resume of <paramref name="context"/> to the component's creating thread.</summary>
    internal static void PostResume(ComponentHandle component, nint context)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_PostResume(component, context, &code), code);
    }

    internal static void SetContextForwarder(delegate* unmanaged<nint, void> forwarder)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_SetContextForwarder(forwarder, &code), code);
    }

    /// <summary>A hidden window of the calling thread for a synchronization context.</summary>
    internal static nint CreateContextWindow()
    {
        nint window = 0;
        int code = 0;
        Ensure(NativeMethods.QelNet_ContextWindowCreate(&window, &code), code);
        return window;
    }

    /// <summary>Posts work of <paramref name="context"/> to the window's thread.</summary>
    internal static void PostToContextWindow(nint window, nint context)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_ContextWindowPost(window, context, &code), code);
    }

    /// <summary>On the window's thread.</summary>
    internal static void DestroyContextWindow(nint window)
    {
        int code = 0;
        Ensure(NativeMethods.QelNet_ContextWindowDestroy(window, &code), code);
    }

    // A handle that a failing entry left invalid is disposed of (it holds nothing) before the throw.
    private static RequestHandle Owned(RequestHandle request, Exception? failure)
    {
        if (failure is not null)
        {
            request.Dispose();
            throw failure;
        }
        return request;
    }

    /// <summary>Dispatches the calling thread's pending messages; how many, and whether WM_QUIT was taken.</summary>
    internal static uint DispatchPending(out bool quit)
    {
        uint dispatched = 0;
        NativeBool quitTaken = default;
        int code = 0;
        Ensure(NativeMethods.QelNet_DispatchPending(&dispatched, &quitTaken, &code), code);
        quit = quitTaken;
        return dispatched;
    }

    internal static bool WaitMessage(uint timeoutMs)
    {
        NativeBool arrived = default;
        int code = 0;
        Ensure(NativeMethods.QelNet_WaitMessage(timeoutMs, &arrived, &code), code);
        return arrived;
    }

    /// <summary>Waits for the next message as GetMessage does and dispatches it; whether WM_QUIT was
    /// taken instead.</summary>
    internal static bool GetAndDispatchOne()
    {
        uint dispatched = 0;
        NativeBool quitTaken = default;
        int code = 0;
        Ensure(NativeMethods.QelNet_GetAndDispatchOne(&dispatched, &quitTaken, &code), code);
        return quitTaken;
    }

    /// <summary>The library's text for a result code, or null when it has none to give.</summary>
    internal static string? TryErrorDescription(int error)
    {
        try
        {
            return ReadText(&NativeMethods.QelNet_ErrorDescription, error, out string text, out _) == (int)NativeStatus.Ok
                ? text
                : null;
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
    // A mutant here makes every call of the native half fail, or none: in the mutation run's reused
    // test host it leaves the native side's state behind, and every later run there fails.
    // Stryker disable once all : leaves state behind (see dotnet/tests/Mutation/once-per-process.tsv)
    internal static void Ensure(int status, int code)
    {
        if (status != (int)NativeStatus.Ok)
        {
            throw Failure(status, code);
        }
    }

    /// <summary>
    /// Throws the exception that a failing status of a pen's entry stands for; a library failure
    /// names <paramref name="operation"/>, the library function that the entry stands for, and the
    /// pen's identifier. The success path is a compare: the context is looked up only once the
    /// entry has failed, outside the caller.
    /// </summary>
    // A mutant here makes every call of the native half fail, or none: in the mutation run's reused
    // test host it leaves the native side's state behind, and every later run there fails.
    // Stryker disable once all : leaves state behind (see dotnet/tests/Mutation/once-per-process.tsv)
    internal static void Ensure(int status, int code, string operation, nint pen)
    {
        if (status != (int)NativeStatus.Ok)
        {
            ThrowPenFailure(status, code, operation, pen);
        }
    }

    /// <summary>The exception of a failing entry, <paramref name="operation"/> named by a library failure.</summary>
    internal static Exception Failure(int status, int code, string operation) =>
        status == (int)NativeStatus.Library ? new QelException(code, operation, false, null) : Failure(status, code);

    /// <summary>
    /// The exception of a failing pen entry, with the pen's identifier as a library failure names it;
    /// also for a failure that arrives later, such as a write that its pen's disconnection ends.
    /// </summary>
    internal static Exception PenFailure(int status, int code, string operation, nint pen) =>
        status == (int)NativeStatus.Library ? new QelException(code, operation, true, PenIdOrNull(pen)) : Failure(status, code);

    [DoesNotReturn]
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void ThrowPenFailure(int status, int code, string operation, nint pen) =>
        throw PenFailure(status, code, operation, pen);

    // The identifier, read without a throw: the failure being described is the one to report,
    // also when the pen no longer holds an identifier (a reconnection that could not read it).
    internal static ulong? PenIdOrNull(nint pen)
    {
        ulong id = 0;
        int code = 0;
        return NativeMethods.QelNet_PenIdNumber(pen, &id, &code) == (int)NativeStatus.Ok ? id : null;
    }

    /// <summary>The one table from failing status kinds to exceptions.</summary>
    internal static Exception Failure(int status, int code) => (NativeStatus)status switch
    {
        NativeStatus.Library => new QelException(code),
        NativeStatus.Win32 => new Win32Exception(code),
        NativeStatus.NoMemory => new OutOfMemoryException(),
        NativeStatus.Argument => new ArgumentException("The native half refused an argument: a null instance or result pointer, or a size it cannot take."),
        _ => new InvalidOperationException(
            "The native half failed unexpectedly (status " + status.ToString(System.Globalization.CultureInfo.InvariantCulture) + ")."),
    };
}
