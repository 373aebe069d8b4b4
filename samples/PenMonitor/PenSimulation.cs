using System.Collections.Generic;
using System.Linq;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The pens' side of the monitor: drives the simulated library as real pens would
/// act. Its work runs on the library's own background thread, so the component
/// receives the events through its window messages, as it does from real pens.
/// </summary>
internal sealed class PenSimulation
{
    private readonly Dictionary<ulong, SimulatedPen> m_pens = [];

    /// <summary>
    /// Tries every library function a scenario names on a fresh simulated library
    /// before anything starts, so that a misspelt name stops the run with a message
    /// about the file instead of failing half-way. (Pens and value names are checked
    /// as the file is read: the library refuses only what the reader already refuses.)
    /// </summary>
    public static void CheckAgainstLibrary(Scenario scenario)
    {
        SimulatedLibrary.Reset();
        try
        {
            foreach (Step step in scenario.Steps.Where(s => s.Kind == StepKind.FailNext))
            {
                try
                {
                    SimulatedLibrary.FailNext(step.Function!, step.Code);
                }
                catch (QelException e) when (e.Error == QelError.InvalidArgument)
                {
                    // The library's own text speaks of a bad argument in general; the name is what was wrong.
                    throw new InputException($"{step.Where}.function: the library has no function '{Printable.Shorten(step.Function!, 40)}' "
                        + "(function names as Qelcore.h has them, e.g. QEL_PenSetAutoPowerOffDelay)");
                }
            }
        }
        finally
        {
            SimulatedLibrary.Reset();
        }
    }

    /// <summary>A fresh library whose pens act from its background thread.</summary>
    public static void Start()
    {
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);
    }

    /// <summary>Waits until the library has carried out everything asked of it (and posted its events).</summary>
    public static void Settle() => SimulatedLibrary.WaitIdle();

    /// <summary>Back to synchronous work, with nothing left queued.</summary>
    public static void Stop()
    {
        SimulatedLibrary.SetAsync(false);
        SimulatedLibrary.WaitIdle();
    }

    /// <summary>Library handles still open: 0 once the component has released everything.</summary>
    public static uint OpenHandles => SimulatedLibrary.OpenHandles;

    /// <summary>The pen appears with its starting values.</summary>
    public void Add(PenSpec pen)
    {
        SimulatedPen simulated = SimulatedPen.Add(pen.Id, pen.Name, pen.Connected ? 1u : 0u);
        m_pens[pen.Id] = simulated;
        // The pen exists once the background thread has added it; its values are set
        // before this thread dispatches the announcement, so the first status shows them.
        Settle();
        foreach (PenValue value in pen.Values)
        {
            simulated[value.Name] = value.Value;
        }
    }

    public void Remove(PenSpec pen) => m_pens[pen.Id].Remove();

    public void Disconnect(PenSpec pen) => m_pens[pen.Id].Disconnect();

    public void Reconnect(PenSpec pen) => m_pens[pen.Id].Reconnect();

    public void Set(PenSpec pen, PenValue value) => m_pens[pen.Id][value.Name] = value.Value;

    /// <summary>The pen sends <paramref name="size"/> bytes of raw data, as it does while writing.</summary>
    public void SendRawData(PenSpec pen, int size) => m_pens[pen.Id].SendRawData(Pattern(size));

    /// <summary><paramref name="size"/> bytes that count up, as the pens send and the monitor writes.</summary>
    public static byte[] Pattern(int size)
    {
        var data = new byte[size];
        for (int i = 0; i < size; i++)
        {
            data[i] = (byte)i;
        }
        return data;
    }

    public void SendError(PenSpec pen, int code) => m_pens[pen.Id].SendError(code);

    public static void FailNext(string function, int code) => SimulatedLibrary.FailNext(function, code);
}
