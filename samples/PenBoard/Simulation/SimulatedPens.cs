using System.Collections.Generic;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenBoard.Simulation;

/// <summary>One simulated pen on the board's side panel.</summary>
internal sealed class BoardPen(string name, SimulatedPen pen)
{
    public string Name { get; } = name;

    public SimulatedPen Pen { get; } = pen;

    public bool Connected { get; set; } = true;

    /// <summary>Whether it has left for good; the component still lists it, as not connected.</summary>
    public bool Removed { get; set; }

    public string Id => Pen.Id.ToString("x16", System.Globalization.CultureInfo.InvariantCulture);
}

/// <summary>The values a simulated pen can be given from the panel, by the simulated library's names.</summary>
internal sealed record PenValues(ulong Battery, ulong BatteryLevel, ulong FreeMemory, ulong UsedMemory, ulong PowerOffDelay)
{
    public static readonly PenValues Default = new(87, 3900, 4194304, 0, 600);

    public void WriteTo(SimulatedPen pen)
    {
        pen["BatteryRemainingCapacity"] = Battery;
        pen["BatteryLevel"] = BatteryLevel;
        pen["FreeStrokesMemory"] = FreeMemory;
        pen["UsedStrokesMemory"] = UsedMemory;
        pen["AutoPowerOffDelay"] = PowerOffDelay;
    }

    public static PenValues ReadFrom(SimulatedPen pen) => new(
        pen["BatteryRemainingCapacity"], pen["BatteryLevel"], pen["FreeStrokesMemory"], pen["UsedStrokesMemory"], pen["AutoPowerOffDelay"]);
}

/// <summary>
/// The pens' side of the board: the simulated library, whose pens act from its
/// own background thread as a device library does, so the component hears of
/// them through its window messages only.
/// </summary>
internal sealed class SimulatedPens
{
    private const ulong FirstId = 0x00a1b2c3d4e5f601;
    private readonly List<BoardPen> m_pens = [];
    private ulong m_nextId = FirstId;

    /// <summary>A fresh library (no pens, counters at zero) that works asynchronously.</summary>
    public SimulatedPens()
    {
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);
    }

    /// <summary>The pens there now, in the order they were added.</summary>
    public IReadOnlyList<BoardPen> Pens => m_pens;

    /// <summary>The pen added first of those there now; null when there is none.</summary>
    public BoardPen? First => m_pens.Count > 0 ? m_pens[0] : null;

    /// <summary>Library handles open now: 0 once the component has released everything.</summary>
    public static uint OpenHandles => SimulatedLibrary.OpenHandles;

    /// <summary>Calls that received a closed or unknown handle.</summary>
    public static uint BadHandleCalls => SimulatedLibrary.BadHandleCalls;

    /// <summary>A new pen with its values, announced to the component.</summary>
    public BoardPen Add(PenValues values)
    {
        string name = "Pen " + (m_nextId - FirstId + 1);
        var pen = new BoardPen(name, SimulatedPen.Add(m_nextId++, name));
        // The pen exists once the background thread has added it; its values are set
        // before the form's loop dispatches the announcement, so the board shows them.
        Settle();
        values.WriteTo(pen.Pen);
        m_pens.Add(pen);
        return pen;
    }

    public void Remove(BoardPen pen)
    {
        pen.Pen.Remove();
        pen.Removed = true;
        m_pens.Remove(pen);
    }

    public static void Disconnect(BoardPen pen)
    {
        pen.Pen.Disconnect();
        pen.Connected = false;
    }

    public static void Reconnect(BoardPen pen)
    {
        pen.Pen.Reconnect();
        pen.Connected = true;
    }

    /// <summary>The pen sends <paramref name="size"/> bytes of raw data, as it does while writing.</summary>
    public static void SendRawData(BoardPen pen, int size)
    {
        pen.Pen.SendRawData(BoardForm.Pattern(size));
    }

    /// <summary>The pen reports an error code.</summary>
    public static void SendError(BoardPen pen, int code) => pen.Pen.SendError(code);

    /// <summary>New values, in place once this returns (a change of values raises no pen event).</summary>
    public static void Set(BoardPen pen, PenValues values)
    {
        values.WriteTo(pen.Pen);
        Settle();
    }

    /// <summary>Waits until the library has carried out everything asked of it (and posted its events).</summary>
    public static void Settle() => SimulatedLibrary.WaitIdle();

    /// <summary>Back to synchronous work with nothing queued; after the component has gone.</summary>
    public static void Stop()
    {
        SimulatedLibrary.SetAsync(false);
        SimulatedLibrary.WaitIdle();
    }
}
