namespace Tavrex.Pen;

/// <summary>
/// The kind of battery charger that a pen reports, by the library's byte code; a byte
/// without a name here comes through as its number, for example <c>(BatteryChargerType)200</c>.
/// </summary>
public enum BatteryChargerType
{
    /// <summary>No charger.</summary>
    None = 0,

    /// <summary>A USB charger.</summary>
    Usb = 1,

    /// <summary>A cradle.</summary>
    Cradle = 2,

    /// <summary>A wall charger.</summary>
    Wall = 3,
}
