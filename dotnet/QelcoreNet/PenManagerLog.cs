using System;
using System.ComponentModel;
using System.Globalization;
using Microsoft.Extensions.Logging;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// What a <see cref="PenManager"/> tells its logger, under the category of the manager's full
/// name. Each entry has a stable event id and structured fields: <c>PenId</c> (16 lowercase
/// hexadecimal digits; null when the pen's identifier could not be read or no pen is known),
/// <c>Operation</c>, <c>Code</c> and <c>Error</c>. Nothing is read of a pen, formatted or
/// allocated unless the entry's level is enabled, so a manager without a logger pays one
/// level check per event.
/// </summary>
internal sealed partial class PenManagerLog
{
    internal const int PenAddedId = 1;
    internal const int PenDisconnectedId = 2;
    internal const int PenReconnectedId = 3;
    internal const int PenErrorId = 4;
    internal const int HandlerFailedId = 5;
    internal const int ContainedFailureId = 6;
    internal const int PostRefusedId = 7;
    internal const int DisposedWithWorkPendingId = 8;
    internal const int LibraryNotFoundId = 9;
    internal const int PenRemovedId = 10;

    private readonly ILogger m_logger;

    internal PenManagerLog(ILogger logger) => m_logger = logger;

    /// <summary>Whether a handler's failure would be logged; the pen's identifier is read before the handler runs only then.</summary>
    internal bool LogsHandlerFailures => m_logger.IsEnabled(LogLevel.Error);

    internal void PenAdded(nint pen)
    {
        if (m_logger.IsEnabled(LogLevel.Information))
        {
            (string? penId, string name) = (IdText(NativeProxy.PenIdOrNull(pen)), NativeProxy.PenName(pen));
            LogPenAdded(m_logger, penId, name);
        }
    }

    internal void PenDisconnected(nint pen)
    {
        if (m_logger.IsEnabled(LogLevel.Information))
        {
            string? penId = IdText(NativeProxy.PenIdOrNull(pen));
            LogPenDisconnected(m_logger, penId);
        }
    }

    internal void PenRemoved(nint pen)
    {
        if (m_logger.IsEnabled(LogLevel.Information))
        {
            string? penId = IdText(NativeProxy.PenIdOrNull(pen));
            LogPenRemoved(m_logger, penId);
        }
    }

    internal void PenReconnected(nint pen)
    {
        if (m_logger.IsEnabled(LogLevel.Information))
        {
            (string? penId, string name) = (IdText(NativeProxy.PenIdOrNull(pen)), NativeProxy.PenName(pen));
            LogPenReconnected(m_logger, penId, name);
        }
    }

    internal void PenError(nint pen, int code)
    {
        if (m_logger.IsEnabled(LogLevel.Warning))
        {
            (string? penId, string error) = (IdText(NativeProxy.PenIdOrNull(pen)), ErrorName(code));
            LogPenError(m_logger, penId, code, error);
        }
    }

    /// <summary>
    /// A handler of <paramref name="operation"/> (the event's name) threw; the id was read before it
    /// ran. False, so that it serves as an exception filter that lets the exception go on.
    /// </summary>
    internal bool HandlerFailed(ulong? penId, string operation, Exception exception)
    {
        LogHandlerFailed(m_logger, IdText(penId), operation, exception);
        return false;
    }

    /// <summary>A library failure contained while an event of this manager's component was dispatched.</summary>
    internal void ContainedFailure(Exception failure)
    {
        if (m_logger.IsEnabled(LogLevel.Error))
        {
            ulong? penId = (failure as QelException)?.PenId;
            LogContainedFailure(m_logger, IdText(penId), failure.Source ?? "dispatching a notification",
                CodeOf(failure), ErrorOf(failure), failure);
        }
    }

    /// <summary>The thread's queue refused a post of <paramref name="operation"/> for the pen.</summary>
    internal void PostRefused(nint pen, string operation, Win32Exception refusal)
    {
        if (m_logger.IsEnabled(LogLevel.Warning))
        {
            LogPostRefused(m_logger, IdText(NativeProxy.PenIdOrNull(pen)), operation, refusal.NativeErrorCode,
                refusal.Message, refusal);
        }
    }

    internal void DisposedWithWorkPending(int writes, int resumes)
    {
        if ((writes != 0 || resumes != 0) && m_logger.IsEnabled(LogLevel.Debug))
        {
            LogDisposedWithWorkPending(m_logger, writes, resumes);
        }
    }

    /// <summary>The resolver found no file of a library that the component needs; the manager was not made.</summary>
    internal void LibraryNotFound(DllNotFoundException missing) => LogLibraryNotFound(m_logger, missing.Message, missing);

    private static string? IdText(ulong? penId) => penId?.ToString("x16", CultureInfo.InvariantCulture);

    private static string ErrorName(int code) =>
        Enum.IsDefined((QelError)code) ? "QelError." + (QelError)code : "unnamed";

    private static int CodeOf(Exception failure) => failure switch
    {
        QelException library => library.Code,
        Win32Exception windows => windows.NativeErrorCode,
        _ => failure.HResult,
    };

    private static string ErrorOf(Exception failure) =>
        failure is QelException library ? ErrorName(library.Code) : failure.GetType().Name;

    [LoggerMessage(EventId = PenAddedId, EventName = "PenAdded", Level = LogLevel.Information,
        Message = "Pen {PenId} \"{Name}\" announced and tracked", SkipEnabledCheck = true)]
    private static partial void LogPenAdded(ILogger logger, string? penId, string name);

    [LoggerMessage(EventId = PenDisconnectedId, EventName = "PenDisconnected", Level = LogLevel.Information,
        Message = "Pen {PenId} disconnected", SkipEnabledCheck = true)]
    private static partial void LogPenDisconnected(ILogger logger, string? penId);

    [LoggerMessage(EventId = PenRemovedId, EventName = "PenRemoved", Level = LogLevel.Information,
        Message = "Pen {PenId} removed and released", SkipEnabledCheck = true)]
    private static partial void LogPenRemoved(ILogger logger, string? penId);

    [LoggerMessage(EventId = PenReconnectedId, EventName = "PenReconnected", Level = LogLevel.Information,
        Message = "Pen {PenId} \"{Name}\" reconnected", SkipEnabledCheck = true)]
    private static partial void LogPenReconnected(ILogger logger, string? penId, string name);

    [LoggerMessage(EventId = PenErrorId, EventName = "PenError", Level = LogLevel.Warning,
        Message = "The library reported error {Code} ({Error}) for pen {PenId}", SkipEnabledCheck = true)]
    private static partial void LogPenError(ILogger logger, string? penId, int code, string error);

    [LoggerMessage(EventId = HandlerFailedId, EventName = "HandlerFailed", Level = LogLevel.Error,
        Message = "A handler of {Operation} for pen {PenId} threw; the rest of that event's handling was skipped")]
    private static partial void LogHandlerFailed(ILogger logger, string? penId, string operation, Exception exception);

    [LoggerMessage(EventId = ContainedFailureId, EventName = "ContainedFailure", Level = LogLevel.Error,
        Message = "A library failure was contained while {Operation} (pen {PenId}): {Error}, code {Code}",
        SkipEnabledCheck = true)]
    private static partial void LogContainedFailure(ILogger logger, string? penId, string operation, int code,
        string error, Exception exception);

    [LoggerMessage(EventId = PostRefusedId, EventName = "PostRefused", Level = LogLevel.Warning,
        Message = "The thread's queue refused the post to {Operation} for pen {PenId}: {Error}, code {Code}",
        SkipEnabledCheck = true)]
    private static partial void LogPostRefused(ILogger logger, string? penId, string operation, int code, string error,
        Exception exception);

    [LoggerMessage(EventId = DisposedWithWorkPendingId, EventName = "DisposedWithWorkPending", Level = LogLevel.Debug,
        Message = "Disposed with {Writes} writes waiting for their acknowledgement and {Resumes} downloads waiting for a dispatch; they end with ObjectDisposedException",
        SkipEnabledCheck = true)]
    private static partial void LogDisposedWithWorkPending(ILogger logger, int writes, int resumes);

    [LoggerMessage(EventId = LibraryNotFoundId, EventName = "LibraryNotFound", Level = LogLevel.Error,
        Message = "No pen manager could be made: {Error}")]
    private static partial void LogLibraryNotFound(ILogger logger, string error, Exception exception);
}
