using System;
using System.Linq;
using System.Windows.Forms;

namespace Tavrex.Pen.Samples.PenBoard.Simulation;

/// <summary>The board on simulated pens: by hand, or as a scripted session that checks itself.</summary>
internal static class SimulatedBoard
{
    /// <summary>
    /// The board with the simulation panel, until the user closes it: two pens are there
    /// from the start, their batteries drifting apart until the drift is switched off.
    /// </summary>
    public static int Run()
    {
        var pens = new SimulatedPens();
        try
        {
            pens.Add(new PenValues(84, 3950, 4194304, 0, 600));
            pens.Add(new PenValues(12, 3480, 3145728, 1048576, 900));
            return Program.Run(board => new SimulationPanel(pens, board) { Drifting = true });
        }
        finally
        {
            SimulatedPens.Stop();
        }
    }

    /// <summary>
    /// Plays the scripted session through the form's message loop, then checks that
    /// every pen event reached the board on its own thread and that the component,
    /// gone with the form, left no library handle open.
    /// </summary>
    /// <returns>0 when every check held; 1, with the reason on standard error, otherwise.</returns>
    public static int PlayScript(TimeSpan linger)
    {
        var pens = new SimulatedPens();
        string? fault;
        try
        {
            fault = Play(pens, linger);
        }
        finally
        {
            SimulatedPens.Stop();
        }
        fault ??= SimulatedPens.OpenHandles != 0 ? $"{SimulatedPens.OpenHandles} library handles left open after the board closed"
            : SimulatedPens.BadHandleCalls != 0 ? $"{SimulatedPens.BadHandleCalls} library calls on a closed or unknown handle"
            : null;
        if (fault is not null)
        {
            Console.Error.WriteLine("PenBoard: scripted session failed: " + fault);
            return Program.Failure;
        }
        Console.WriteLine("library handles left open: 0, calls on closed handles: 0");
        return Program.Success;
    }

    private static string? Play(SimulatedPens pens, TimeSpan linger)
    {
        using var session = new ScriptedSession(pens, Console.Out, linger);
        SimulationPanel? panel = null;
        BoardForm board;
        try
        {
            board = new BoardForm(b => panel = new SimulationPanel(pens, b));
        }
        catch (Exception e) when (Program.StartFailure(e) is string reason)
        {
            return reason;
        }
        session.Attach(board, panel!);
        Application.Run(board);

        if (session.Failure is not null)
        {
            return session.Failure;
        }
        int offThread = board.PenEvents.Count(e => !e.OnUiThread);
        if (offThread != 0)
        {
            return $"{offThread} pen events ran on another thread than the form's";
        }
        if (board.HandlerFailures != 0)
        {
            return $"{board.HandlerFailures} pen event handlers failed";
        }
        Console.WriteLine($"{session.StepsDone} steps, {board.PenEvents.Count} pen events, every one on the form's thread naming its pen");
        return null;
    }
}
