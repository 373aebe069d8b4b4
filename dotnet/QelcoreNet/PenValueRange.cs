namespace Tavrex.Pen;

/// <summary>A range of values that a pen reports, in the library's own unit, which the library does not document; passed on unchanged.</summary>
/// <param name="Min">The first value the library gives, the least.</param>
/// <param name="Max">The second value the library gives, the greatest.</param>
public readonly record struct PenValueRange(ushort Min, ushort Max);
