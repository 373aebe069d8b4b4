using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>
/// The C header's QelNetBool, the one way a yes/no crosses the native boundary: one byte, which
/// the native side gives as 1 or 0 and takes as yes when it is anything but 0. A struct of the
/// byte, not a bool, so that the import stays blittable and no byte but 0 can read as no.
/// </summary>
[StructLayout(LayoutKind.Sequential)]
internal readonly struct NativeBool
{
    private readonly byte m_value;

    private NativeBool(byte value) => m_value = value;

    public static implicit operator bool(NativeBool value) => value.m_value != 0;

    public static implicit operator NativeBool(bool value) => new(value ? (byte)1 : (byte)0);
}
