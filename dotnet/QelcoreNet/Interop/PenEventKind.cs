namespace Tavrex.Pen.Interop;

/// <summary>What happened to the pen that the native pen event forwarder names.</summary>
internal enum PenEventKind
{
    Added = 1,
    Disconnected = 2,
    Reconnected = 3,
    RawData = 4,
    WriteAck = 5,
    Error = 6,
    Removed = 7,
}
