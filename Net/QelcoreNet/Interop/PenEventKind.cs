namespace Tavrex.Pen.Interop;

/// <summary>What happened to the pen that the native pen event forwarder names.</summary>
internal enum PenEventKind
{
    Added = 1,
    Disconnected = 2,
    Reconnected = 3,
}
