namespace Tavrex.Pen.Interop;

/// <summary>Where the native side contained a failure while it dispatched a notification.</summary>
internal enum ContainedAt
{
    EventRecord = 1,
    OnEvent = 2,
    EventClose = 3,
    Flush = 4,
}
