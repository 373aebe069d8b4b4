using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

// The records of the C header that pen entries read, field for field in its order,
// with the header's natural alignment; a .NET test pins their sizes and offsets to
// the numbers that the native side asserts.

/// <summary>The C header's QelNetPenRange.</summary>
[StructLayout(LayoutKind.Sequential)]
internal struct QelNetPenRange
{
    internal ushort Min;
    internal ushort Max;
}

/// <summary>The C header's QelNetPenPositioning.</summary>
[StructLayout(LayoutKind.Sequential)]
internal struct QelNetPenPositioning
{
    internal uint Value1;
    internal uint Value2;
    internal uint Value3;
    internal uint Value4;
}

/// <summary>The C header's QelNetPenTestStatus.</summary>
[StructLayout(LayoutKind.Sequential)]
internal struct QelNetPenTestStatus
{
    internal byte Status;
    internal NativeBool Flag;
}
