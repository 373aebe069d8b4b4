namespace Tavrex.Pen;

/// <summary>
/// The colour of a pen's LED, by the library's byte code; a byte without a name here
/// comes through as its number.
/// </summary>
public enum PenLedColor
{
    /// <summary>Off.</summary>
    Off = 0,

    /// <summary>Red.</summary>
    Red = 1,

    /// <summary>Green.</summary>
    Green = 2,

    /// <summary>Orange.</summary>
    Orange = 3,
}
