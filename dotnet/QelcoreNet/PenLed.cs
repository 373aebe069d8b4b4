namespace Tavrex.Pen;

/// <summary>One LED of a pen, by the library's byte code; other bytes may be given as their number.</summary>
public enum PenLed
{
    /// <summary>The power LED.</summary>
    Power = 0,

    /// <summary>The battery LED.</summary>
    Battery = 1,

    /// <summary>The status LED.</summary>
    Status = 2,
}
