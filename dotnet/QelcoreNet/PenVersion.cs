using System.Globalization;

namespace Tavrex.Pen;

/// <summary>A version that a pen reports: the library's 16-bit value, major number in the high byte.</summary>
/// <param name="Value">The library's value.</param>
public readonly record struct PenVersion(ushort Value)
{
    /// <summary>The major number, the high byte of <see cref="Value"/>.</summary>
    public byte Major => (byte)(Value >> 8);

    /// <summary>The minor number, the low byte of <see cref="Value"/>.</summary>
    public byte Minor => (byte)Value;

    /// <summary>The version as major and minor number, for example "1.2".</summary>
    /// <returns>The version's text.</returns>
    public override string ToString() =>
        Major.ToString(CultureInfo.InvariantCulture) + "." + Minor.ToString(CultureInfo.InvariantCulture);
}
