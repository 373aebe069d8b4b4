using System;
using System.Globalization;
using System.Linq;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>Plays a scenario: each step when it is due, dispatching the component's messages in between.</summary>
internal static class ScenarioPlayer
{
    /// <summary>Runs the scenario to its end and prints the summary.</summary>
    /// <exception cref="QelException">The component failed; it has been disposed of.</exception>
    /// <exception cref="StoppedException">A signal stopped the run; the summary has been printed.</exception>
    /// <exception cref="OutputLostException">The output failed; the component has been disposed of.</exception>
    public static void Play(Scenario scenario, StatusTable table, StopRequest stop)
    {
        PenSimulation.CheckAgainstLibrary(scenario);
        string seconds = scenario.Duration.TotalSeconds.ToString("0.#", CultureInfo.InvariantCulture);
        table.Paragraph($"Scenario \"{scenario.Name}\" ({scenario.Source}, {seconds} s)");
        if (!string.IsNullOrWhiteSpace(scenario.Description))
        {
            table.Paragraph(scenario.Description.Trim());
        }
        if (scenario.Pens.Count > 0)
        {
            table.Paragraph("Pens: " + string.Join(", ", scenario.Pens.Select(p => $"{p.Name} = {p.Id:x16}")));
        }
        table.Paragraph(StatusTable.Legend);
        table.Note("");
        table.Header();

        using var session = new MonitorSession(table, scenario.Pens, stop);
        try
        {
            foreach (Step step in scenario.Steps)
            {
                WaitUntil(session, step.At);
                session.Execute(step);
            }
            WaitUntil(session, scenario.Duration);
        }
        finally
        {
            // Also when the component failed or the run was stopped: the summary shows
            // that it was disposed of and released every library handle.
            session.Finish();
        }
    }

    private static void WaitUntil(MonitorSession session, TimeSpan due)
    {
        for (TimeSpan left = due - session.Elapsed; left > TimeSpan.Zero; left = due - session.Elapsed)
        {
            session.DispatchFor(left);
        }
        session.Dispatch();
    }
}
