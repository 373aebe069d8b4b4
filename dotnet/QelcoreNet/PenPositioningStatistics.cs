namespace Tavrex.Pen;

/// <summary>
/// A pen's positioning statistics: the library's four values, in its order, each in the library's own unit, which the library does not document; passed on unchanged.
/// </summary>
/// <param name="Value1">The first value.</param>
/// <param name="Value2">The second value.</param>
/// <param name="Value3">The third value.</param>
/// <param name="Value4">The fourth value.</param>
public readonly record struct PenPositioningStatistics(uint Value1, uint Value2, uint Value3, uint Value4);
