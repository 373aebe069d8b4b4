using System;
using System.Collections.Generic;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>What one scenario step does.</summary>
internal enum StepKind
{
    /// <summary>A pen appears and is announced to the component.</summary>
    Add,

    /// <summary>A pen leaves for good (it disconnects first).</summary>
    Remove,

    /// <summary>A pen disconnects.</summary>
    Disconnect,

    /// <summary>A pen reconnects.</summary>
    Reconnect,

    /// <summary>Values of a pen change (battery, stroke memory...).</summary>
    Set,

    /// <summary>A pen sends raw data, as it does while writing.</summary>
    RawData,

    /// <summary>A pen reports an error.</summary>
    PenError,

    /// <summary>The monitor sets the power-off delay of a pen through the component: the one named, or the first connected.</summary>
    SetPowerOff,

    /// <summary>The monitor lists every pen the component tracks, one row each.</summary>
    Status,

    /// <summary>The monitor writes bytes to a pen through the component (the one named, or the first connected) and awaits the pen's acknowledgement.</summary>
    Write,

    /// <summary>The next call of a library function fails, to show how the component reports it.</summary>
    FailNext,
}

/// <summary>A named value of a simulated pen, such as "BatteryRemainingCapacity".</summary>
internal readonly record struct PenValue(string Name, ulong Value);

/// <summary>A pen of a scenario with the values it starts with.</summary>
/// <param name="Name">The name that steps use, also given to the simulated pen.</param>
/// <param name="Id">The pen's identifier.</param>
/// <param name="Connected">Whether it is connected when it appears.</param>
/// <param name="Present">Whether it is there before the monitor starts (announced when the component starts).</param>
/// <param name="Values">Values set when it appears.</param>
/// <param name="Where">Where it is defined, for messages ("file:line: pens[0]").</param>
internal sealed record PenSpec(string Name, ulong Id, bool Connected, bool Present, IReadOnlyList<PenValue> Values,
    string Where);

/// <summary>One timed step of a scenario; only the fields its kind uses are set.</summary>
internal sealed record Step(TimeSpan At, StepKind Kind, string Where)
{
    /// <summary>The pen it acts on (every kind but FailNext and Status; optional for SetPowerOff, and for a Write from the prompt).</summary>
    public string? Pen { get; init; }

    /// <summary>Set: the values to set.</summary>
    public IReadOnlyList<PenValue> Values { get; init; } = [];

    /// <summary>RawData, Write: how many bytes.</summary>
    public int Size { get; init; }

    /// <summary>PenError, FailNext: the library's error code.</summary>
    public int Code { get; init; }

    /// <summary>SetPowerOff: the delay as the pen holds it (16 bits, unsigned); the component takes the same 16 bits.</summary>
    public ushort Delay { get; init; }

    /// <summary>FailNext: the library function's exported name.</summary>
    public string? Function { get; init; }
}

/// <summary>A scenario: pens and the timed steps that drive them.</summary>
/// <param name="Name">A short title.</param>
/// <param name="Description">What it shows, if it says.</param>
/// <param name="Source">The file it came from, or the built-in scenario's name.</param>
/// <param name="Pens">The pens, in the order they were listed.</param>
/// <param name="Steps">The steps, in time order.</param>
/// <param name="Duration">How long the run lasts from the start.</param>
internal sealed record Scenario(string Name, string? Description, string Source, IReadOnlyList<PenSpec> Pens, IReadOnlyList<Step> Steps,
    TimeSpan Duration);

/// <summary>Bad input from the user: a one-line message, exit code 2.</summary>
internal sealed class InputException(string message) : Exception(message);
