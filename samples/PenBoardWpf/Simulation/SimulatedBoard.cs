using System;
using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenBoardWpf.Simulation;

/// <summary>The board on simulated pens: by hand, or as a scripted session that checks itself.</summary>
internal static class SimulatedBoard
{
    /// <summary>
    /// Started by hand, the board has two pens until the user closes it; with --script it plays
    /// the session, then checks that the component left no library handle open.
    /// </summary>
    public static int Run(string[] args)
    {
        if (!BoardArguments.TryParse(args, out bool script, out TimeSpan linger, out string? problem))
        {
            Console.Error.WriteLine($"PenBoardWpf: {problem}\n{BoardArguments.Usage("PenBoardWpf")}");
            return Program.BadUsage;
        }
        // The simulated library acts from its own background thread, as a device library
        // does, so the component hears of the pens through its window messages only.
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);
        int status;
        try
        {
            status = script ? ScriptedSession.Play(linger) : Program.Run(_ =>
            {
                Add(0x00a1b2c3d4e5f601, "Pen 1", 84, 4194304, 0, 600);
                Add(0x00a1b2c3d4e5f602, "Pen 2", 12, 3145728, 1048576, 900);
            });
        }
        finally
        {
            SimulatedLibrary.SetAsync(false);
            SimulatedLibrary.WaitIdle();
        }
        if (!script)
        {
            return status;
        }
        string? fault = SimulatedLibrary.OpenHandles != 0 ? $"{SimulatedLibrary.OpenHandles} library handles left open after the board closed"
            : SimulatedLibrary.BadHandleCalls != 0 ? $"{SimulatedLibrary.BadHandleCalls} library calls on a closed or unknown handle"
            : null;
        if (fault is not null)
        {
            Console.Error.WriteLine("PenBoardWpf: scripted session failed: " + fault);
            return Program.Failure;
        }
        Console.WriteLine("library handles left open: 0, calls on closed handles: 0");
        return status;
    }

    /// <summary>A pen with its values, in place before the window's dispatcher announces it.</summary>
    public static SimulatedPen Add(ulong id, string name, ulong battery, ulong free, ulong used, ulong delay)
    {
        SimulatedPen pen = SimulatedPen.Add(id, name);
        SimulatedLibrary.WaitIdle();
        pen["BatteryRemainingCapacity"] = battery;
        pen["FreeStrokesMemory"] = free;
        pen["UsedStrokesMemory"] = used;
        pen["AutoPowerOffDelay"] = delay;
        return pen;
    }
}
