using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>One pen event as the native pen event forwarder hands it over, valid during the call only.</summary>
[StructLayout(LayoutKind.Sequential)]
internal unsafe struct QelNetPenEventData
{
    /// <summary>A <see cref="PenEventKind"/>.</summary>
    public int Kind;

    /// <summary>A write acknowledgement's buffer id, or an error's code as a 32-bit pattern.</summary>
    public uint Param1;

    /// <summary>A write acknowledgement's bytes, or raw data's end-of-data flag (1 or 0).</summary>
    public uint Param2;

    /// <summary>Raw data's bytes, owned by the library's buffer; null for the other kinds.</summary>
    public byte* Data;

    /// <summary>The number of bytes at <see cref="Data"/>.</summary>
    public uint Size;
}
