namespace Tavrex.Pen;

/// <summary>
/// The result codes of the Qelcore library, as <see cref="QelException.Error"/> gives them,
/// and the component's own code for a missing handle. A code that the library adds later
/// arrives as an unnamed value.
/// </summary>
public enum QelError
{
    /// <summary>Success; no exception carries it.</summary>
    Ok = 0,

    /// <summary>A closed, unknown or wrongly typed handle.</summary>
    InvalidHandle = -1,

    /// <summary>A null pointer or a value out of range.</summary>
    InvalidArgument = -2,

    /// <summary>The library ran out of memory.</summary>
    NoMemory = -3,

    /// <summary>The pen is not connected.</summary>
    NotConnected = -4,

    /// <summary>The pen is no longer present.</summary>
    PenRemoved = -5,

    /// <summary>Not allowed in the current state.</summary>
    BadState = -6,

    /// <summary>The key was refused.</summary>
    BadKey = -7,

    /// <summary>A notification could not be posted.</summary>
    NotifyFailed = -8,

    /// <summary>The pen reported a failure.</summary>
    Device = -9,

    /// <summary>Any other failure of the library.</summary>
    Other = -100,

    /// <summary>The component's own code 0x80070006 (E_HANDLE): the library gave no handle, or the object no longer holds one.</summary>
    NoHandle = unchecked((int)0x80070006),
}
