using System;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard;

/// <summary>
/// The pen board, a Windows Forms application on the component. Built with
/// QelcoreNet.Simulation (the default) it drives simulated pens from a side panel;
/// built without it (-p:PenBoardSimulation=false) it uses the Qelcore library
/// installed on the machine. Exit codes: 0 done, 1 the component failed (or the
/// scripted session found a fault), 2 bad command line.
/// </summary>
internal static class Program
{
    public const int Success = 0;
    public const int Failure = 1;
    public const int BadUsage = 2;

    [STAThread]
    private static int Main(string[] args)
    {
        if (!BoardArguments.TryParse(args, out bool script, out TimeSpan linger, out string? problem))
        {
            Console.Error.WriteLine($"PenBoard: {problem}\n{BoardArguments.Usage("PenBoard")}");
            return BadUsage;
        }
        ApplicationConfiguration.Initialize();
#if PEN_SIMULATION
        return script ? Simulation.SimulatedBoard.PlayScript(linger) : Simulation.SimulatedBoard.Run();
#else
        if (script)
        {
            Console.Error.WriteLine("PenBoard: --script drives simulated pens, and this build has no QelcoreNet.Simulation");
            return BadUsage;
        }
        return Run(_ => null);
#endif
    }

    /// <summary>Shows the board until it is closed; a component that cannot start is reported in a message box.</summary>
    /// <param name="sidePanel">Makes the panel beside the pen's values, or returns null for none.</param>
    public static int Run(Func<BoardForm, Control?> sidePanel)
    {
        BoardForm board;
        try
        {
            board = new BoardForm(sidePanel);
        }
        catch (Exception e) when (StartFailure(e) is string reason)
        {
            MessageBox.Show(reason, "Pen board", MessageBoxButtons.OK, MessageBoxIcon.Error);
            return Failure;
        }
        Application.Run(board);
        return Success;
    }

    /// <summary>What to tell the user when the component cannot start; null for an exception that is not about that.</summary>
    public static string? StartFailure(Exception e) => e switch
    {
        QelException qel => $"The pen library failed to start: {qel.Message}",
        DllNotFoundException or EntryPointNotFoundException or BadImageFormatException =>
            "The pen library could not be loaded: " + e.Message.Split('\n', 2)[0].Trim(),
        _ => null,
    };
}
