namespace Tavrex.Pen.Simulation;

/// <summary>Kinds of library object, for <see cref="SimulatedLibrary.OpenHandlesOf"/>.</summary>
public enum SimulatedHandleKind
{
    /// <summary>A pen identifier.</summary>
    Id = 1,

    /// <summary>A data buffer.</summary>
    Buffer = 2,

    /// <summary>A request or image.</summary>
    Request = 3,

    /// <summary>A posted event.</summary>
    Event = 4,

    /// <summary>A notification registration.</summary>
    Registration = 5,

    /// <summary>The pen manager.</summary>
    Manager = 6,

    /// <summary>A pen.</summary>
    Pen = 7,
}
