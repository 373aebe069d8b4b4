using System;
using System.Collections.Concurrent;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Threading;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// A prompt for trying the component by hand. Input is read on a worker thread and
/// handed over, so that this thread, which owns the component, keeps dispatching its
/// messages while the user types. Input that does not come from a terminal is
/// echoed after the prompt, so that a log shows what was typed.
/// </summary>
internal sealed class InteractiveSession(TextReader input, TextWriter output, StatusTable table, bool echoInput)
{
    private const string Prompt = "pen> ";
    private const ulong DefaultBattery = 87;
    private static readonly TimeSpan s_pollInterval = TimeSpan.FromMilliseconds(50);

    private readonly BlockingCollection<string?> m_lines = new();
    private int m_added;

    public const string Help = """
        Commands:
          add [NAME] [BATTERY]   a new pen appears (battery in %, default 87)
          remove NAME            the pen leaves
          disconnect NAME        the pen disconnects
          reconnect NAME         the pen reconnects
          battery NAME PERCENT   the pen's remaining battery capacity changes
          poweroff DELAY         sets the first connected pen's power-off delay through the component
          status                 the status of the first connected pen
          help                   this list
          quit                   disposes of the component and leaves (so does end of input)
        """;

    /// <summary>Runs until "quit" or the end of input, then prints the summary.</summary>
    /// <exception cref="QelException">The component failed; it has been disposed of.</exception>
    public void Run()
    {
        table.Note("Interactive pen monitor: type 'help' for the commands.");
        table.Note($"Rows marked '{StatusTable.EventMark.Trim()}' are events the component reported; the others are what the pens did.");
        table.Header();
        var reader = new Thread(ReadLines) { IsBackground = true, Name = "pen monitor input" };
        using var session = new MonitorSession(table, []);
        reader.Start();
        while (true)
        {
            output.Write(Prompt);
            output.Flush();
            string? line = NextLine(session);
            if (echoInput)
            {
                output.WriteLine(line ?? "");
            }
            if (line is null || line.Trim() == "quit")
            {
                break;
            }
            try
            {
                Perform(session, line.Split(' ', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries));
            }
            catch (InputException e)
            {
                output.WriteLine("? " + e.Message);
            }
        }
        uint openHandles = session.Close();
        table.Note(session.Summary(openHandles));
    }

    // Blocks for the next line while dispatching the component's messages.
    private string? NextLine(MonitorSession session)
    {
        string? line;
        while (!m_lines.TryTake(out line))
        {
            session.DispatchFor(s_pollInterval);
        }
        return line;
    }

    private void ReadLines()
    {
        while (true)
        {
            string? line = input.ReadLine();
            m_lines.Add(line);
            if (line is null)
            {
                return;
            }
        }
    }

    private void Perform(MonitorSession session, string[] words)
    {
        if (words.Length == 0)
        {
            return;
        }
        TimeSpan now = session.Elapsed;
        switch (words[0])
        {
            case "help":
                output.WriteLine(Help);
                break;
            case "status":
                session.ShowStatus();
                break;
            case "add":
                session.Execute(new Step(now, StepKind.Add, "prompt") { Pen = NewPen(session, words).Name });
                break;
            case "remove" or "disconnect" or "reconnect":
                Expect(words, 2, $"{words[0]} NAME");
                StepKind kind = Enum.Parse<StepKind>(words[0], ignoreCase: true);
                session.Execute(new Step(now, kind, "prompt") { Pen = PresentPen(session, words[1]) });
                break;
            case "battery":
                Expect(words, 3, "battery NAME PERCENT");
                var battery = new PenValue("BatteryRemainingCapacity", Number(words[2], 0, 255));
                session.Execute(new Step(now, StepKind.Set, "prompt") { Pen = PresentPen(session, words[1]), Values = [battery] });
                break;
            case "poweroff":
                Expect(words, 2, "poweroff DELAY");
                short delay = unchecked((short)Number(words[1], 0, ushort.MaxValue));
                session.Execute(new Step(now, StepKind.SetPowerOff, "prompt") { Delay = delay });
                break;
            default:
                throw new InputException($"unknown command '{words[0]}' (type 'help')");
        }
    }

    private PenSpec NewPen(MonitorSession session, string[] words)
    {
        if (words.Length > 3)
        {
            throw new InputException("usage: add [NAME] [BATTERY]");
        }
        string name = words.Length > 1 ? words[1] : FreeName(session);
        ulong battery = words.Length > 2 ? Number(words[2], 0, 255) : DefaultBattery;
        if (session.IsPresent(name))
        {
            throw new InputException($"pen '{name}' is already there");
        }
        PenSpec? known = session.KnownPens.FirstOrDefault(p => p.Name == name);
        ulong id = known?.Id ?? ScenarioReader.DefaultId(m_added);
        var pen = new PenSpec(name, id, Connected: true, Present: false,
            [new PenValue("BatteryRemainingCapacity", battery)], "prompt");
        if (known is null)
        {
            m_added++;
        }
        session.Know(pen);
        return pen;
    }

    // "pen1", "pen2"...: the first that names no pen yet.
    private static string FreeName(MonitorSession session)
    {
        int number = 1;
        while (session.KnownPens.Any(p => p.Name == $"pen{number}"))
        {
            number++;
        }
        return $"pen{number}";
    }

    private static string PresentPen(MonitorSession session, string name)
    {
        if (!session.IsPresent(name))
        {
            string present = string.Join(", ", session.KnownPens.Where(p => session.IsPresent(p.Name)).Select(p => p.Name));
            throw new InputException($"no pen '{name}' is there (pens: {(present.Length == 0 ? "none" : present)})");
        }
        return name;
    }

    private static void Expect(string[] words, int count, string usage)
    {
        if (words.Length != count)
        {
            throw new InputException("usage: " + usage);
        }
    }

    private static ulong Number(string text, ulong min, ulong max) =>
        ulong.TryParse(text, NumberStyles.None, CultureInfo.InvariantCulture, out ulong value) && value >= min && value <= max
            ? value
            : throw new InputException($"'{text}' is not a number from {min} to {max}");
}
