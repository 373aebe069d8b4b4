using System;
using System.Globalization;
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

    private const string Usage =
        "usage: PenBoard [--script [--linger SECONDS]]\n" +
        "  --script   plays a short session on simulated pens, checks what the board received, and exits\n" +
        "  --linger   keeps the window open this long after the session (for a screenshot)";

    [STAThread]
    private static int Main(string[] args)
    {
        if (!TryParse(args, out bool script, out TimeSpan linger, out string? problem))
        {
            Console.Error.WriteLine($"PenBoard: {problem}\n{Usage}");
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

    private static bool TryParse(string[] args, out bool script, out TimeSpan linger, out string? problem)
    {
        script = false;
        linger = TimeSpan.Zero;
        problem = null;
        for (int i = 0; i < args.Length; i++)
        {
            switch (args[i])
            {
                case "--script":
                    script = true;
                    break;
                case "--linger" when i + 1 < args.Length
                        && double.TryParse(args[i + 1], NumberStyles.Float, CultureInfo.InvariantCulture, out double seconds)
                        && seconds is >= 0 and <= 3600:
                    linger = TimeSpan.FromSeconds(seconds);
                    i++;
                    break;
                case "--linger":
                    problem = "--linger needs a number of seconds from 0 to 3600";
                    return false;
                default:
                    problem = $"unknown argument '{args[i]}'";
                    return false;
            }
        }
        if (linger > TimeSpan.Zero && !script)
        {
            problem = "--linger goes with --script";
            return false;
        }
        return true;
    }
}
