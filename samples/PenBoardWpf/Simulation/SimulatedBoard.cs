using Tavrex.Pen.Simulation;

namespace Tavrex.Pen.Samples.PenBoardWpf.Simulation;

/// <summary>The board on two simulated pens, until the user closes it.</summary>
internal static class SimulatedBoard
{
    public static int Run()
    {
        // The simulated library acts from its own background thread, as a device library
        // does, so the component hears of the pens through its window messages only.
        SimulatedLibrary.Reset();
        SimulatedLibrary.SetAsync(true);
        try
        {
            return Program.Run(_ =>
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
    }

    // The pen's values are in place before the window's dispatcher announces it.
    private static void Add(ulong id, string name, ulong battery, ulong free, ulong used, ulong delay)
    {
        SimulatedPen pen = SimulatedPen.Add(id, name);
        SimulatedLibrary.WaitIdle();
        pen["BatteryRemainingCapacity"] = battery;
        pen["FreeStrokesMemory"] = free;
        pen["UsedStrokesMemory"] = used;
        pen["AutoPowerOffDelay"] = delay;
    }
}
