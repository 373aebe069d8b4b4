using System;
using System.Windows;

namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>
/// The pen board in WPF, on the component in same-thread mode on the UI thread. Built
/// with QelcoreNet.Simulation (the default) it starts with simulated pens; built without
/// it (-p:PenBoardSimulation=false) it uses the Qelcore library installed on the machine.
/// Exit codes: 0 done, 1 the component failed (or the scripted session found a fault),
/// 2 bad command line.
/// </summary>
internal static class Program
{
    public const int Success = 0;
    public const int Failure = 1;
    public const int BadUsage = 2;

    [STAThread]
    private static int Main(string[] args)
    {
#if PEN_SIMULATION
        return Simulation.SimulatedBoard.Run(args);
#else
        if (args.Length != 0)
        {
            Console.Error.WriteLine("PenBoardWpf: takes no arguments; --script drives simulated pens, and this build has no QelcoreNet.Simulation");
            return BadUsage;
        }
        return Run(_ => { });
#endif
    }

    /// <summary>Shows the board until it is closed; a component that cannot start is reported in a message box.</summary>
    /// <param name="started">Runs with the window before it is shown (the simulated pens, the scripted session).</param>
    public static int Run(Action<MainWindow> started)
    {
        var application = new Application { ShutdownMode = ShutdownMode.OnMainWindowClose };
        BoardViewModel board;
        try
        {
            board = new BoardViewModel();
        }
        catch (Exception e) when (StartFailure(e) is string reason)
        {
            MessageBox.Show(reason, "Pen board", MessageBoxButton.OK, MessageBoxImage.Error);
            return Failure;
        }
        var window = new MainWindow(board);
        started(window);
        return application.Run(window);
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
