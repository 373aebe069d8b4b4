using System;
using System.Collections.Concurrent;
using System.IO;
using System.Linq;
using System.Threading;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// A prompt for trying the component by hand. Input is read on a worker thread and
/// handed over, so that this thread, which owns the component, keeps dispatching its
/// messages while the user types. Input that does not come from a terminal is
/// echoed after the prompt, so that a log shows what was typed. Names and numbers
/// are checked as in scenario files.
/// </summary>
internal sealed class InteractiveSession(TextReader input, TextWriter output, StatusTable table, bool echoInput, StopRequest stop)
{
    private const string Prompt = "pen> ";
    private const ulong DefaultBattery = 87;
    private const int DefaultWriteSize = 64;
    private static readonly TimeSpan s_pollInterval = TimeSpan.FromMilliseconds(50);

    // Not a BlockingCollection: the reader thread may still add a line after the
    // session has ended, and the queue needs no disposal that would refuse it.
    private readonly ConcurrentQueue<string?> m_lines = new();
    private int m_added;
    private int m_nextNumber = 1;

    /// <summary>The commands, within 80 columns; also in the program's --help.</summary>
    public const string Commands = """
          add [NAME] [BATTERY]   a new pen appears (battery 0 to 255 %, default 87)
          remove NAME            the pen leaves
          disconnect NAME        the pen disconnects
          reconnect NAME         the pen reconnects
          battery NAME PERCENT   the pen's remaining battery capacity changes (0 to 255)
          poweroff [NAME] DELAY  sets the pen's power-off delay through the component
                                 (-32768 to 65535); without NAME, the first connected
                                 pen's; pen events go on arriving while it settles
          write NAME [BYTES]     writes bytes to the pen through the component, awaiting
                                 its acknowledgement (0 to 1048576, default 64);
                                 write BYTES: to the first connected pen
          status                 every pen the component tracks, one row each
          help                   this list
          quit                   disposes of the component and leaves (so does the end
                                 of input)
        """;

    /// <summary>Runs until "quit" or the end of input, then prints the summary.</summary>
    /// <exception cref="QelException">The component failed; it has been disposed of.</exception>
    /// <exception cref="StoppedException">A signal stopped the prompt; the summary has been printed.</exception>
    /// <exception cref="OutputLostException">The output failed; the component has been disposed of.</exception>
    public void Run()
    {
        table.Paragraph("Interactive pen monitor: type 'help' for the commands.");
        table.Paragraph(StatusTable.Legend);
        table.Header();
        var reader = new Thread(ReadLines) { IsBackground = true, Name = "pen monitor input" };
        using var session = new MonitorSession(table, [], stop);
        try
        {
            reader.Start();
            Converse(session);
        }
        finally
        {
            session.Finish();
        }
    }

    private void Converse(MonitorSession session)
    {
        while (true)
        {
            output.Write(Prompt);
            output.Flush();
            string? line = NextLine(session);
            if (echoInput)
            {
                table.Note(line ?? "");
            }
            if (line is null)
            {
                return;
            }
            string[] words = line.Split(' ', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries);
            try
            {
                if (words is ["quit", ..])
                {
                    Expect(words, 1, "quit");
                    return;
                }
                Perform(session, words);
            }
            catch (InputException e)
            {
                table.Paragraph("? " + e.Message);
            }
        }
    }

    // Blocks for the next line while dispatching the component's messages.
    private string? NextLine(MonitorSession session)
    {
        string? line;
        while (!m_lines.TryDequeue(out line))
        {
            session.DispatchFor(s_pollInterval);
        }
        return line;
    }

    private void ReadLines()
    {
        string? line;
        do
        {
            try
            {
                line = input.ReadLine();
            }
            catch (Exception e) when (e is IOException or UnauthorizedAccessException or ObjectDisposedException)
            {
                // Input that cannot be read ends the prompt as its end does.
                line = null;
            }
            m_lines.Enqueue(line);
        }
        while (line is not null);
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
                Expect(words, 1, "help");
                output.WriteLine("Commands:");
                output.WriteLine(Commands);
                break;
            case "status":
                Expect(words, 1, "status");
                session.Execute(new Step(now, StepKind.Status, "prompt"));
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
                string pen = PresentPen(session, words[1]);
                var battery = new PenValue(PenValues.Battery, Battery(words[2]));
                session.Execute(new Step(now, StepKind.Set, "prompt") { Pen = pen, Values = [battery] });
                break;
            case "poweroff":
                if (words.Length is not (2 or 3))
                {
                    throw new InputException("usage: poweroff [NAME] DELAY");
                }
                string? named = words.Length == 3 ? PresentPen(session, words[1]) : null;
                Refuse(PenValues.DelayProblem(words[^1], out ushort delay));
                session.Execute(new Step(now, StepKind.SetPowerOff, "prompt") { Pen = named, Delay = delay });
                break;
            case "write":
                if (words.Length is not (2 or 3))
                {
                    throw new InputException("usage: write NAME [BYTES], or write BYTES for the first connected pen");
                }
                // A lone number is the size, for the first connected pen, as a lone number after poweroff is the delay.
                bool sizeOnly = words.Length == 2 && words[1].All(char.IsAsciiDigit);
                string? writtenTo = sizeOnly ? null : PresentPen(session, words[1]);
                int size = words.Length == 3 ? WriteSize(words[2]) : sizeOnly ? WriteSize(words[1]) : DefaultWriteSize;
                session.Execute(new Step(now, StepKind.Write, "prompt") { Pen = writtenTo, Size = size });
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
        Refuse(PenValues.PenNameProblem(name));
        ulong battery = words.Length > 2 ? Battery(words[2]) : DefaultBattery;
        if (session.IsPresent(name))
        {
            throw new InputException($"pen '{name}' is already there");
        }
        PenSpec? known = session.Find(name);
        ulong id = known?.Id ?? ScenarioReader.DefaultId(m_added);
        var pen = new PenSpec(name, id, Connected: true, Present: false, [new PenValue(PenValues.Battery, battery)], "prompt");
        if (known is null)
        {
            m_added++;
        }
        session.Know(pen);
        return pen;
    }

    // "pen1", "pen2"...: the first that names no pen yet. The count only grows, so a
    // long session does not look at the same names again and again.
    private string FreeName(MonitorSession session)
    {
        while (session.Find($"pen{m_nextNumber}") is not null)
        {
            m_nextNumber++;
        }
        return $"pen{m_nextNumber}";
    }

    private static string PresentPen(MonitorSession session, string name)
    {
        if (!session.IsPresent(name))
        {
            const int shown = 10;
            string[] present = [.. session.PresentPens.Take(shown + 1)];
            string list = present.Length == 0 ? "none"
                : present.Length <= shown ? string.Join(", ", present)
                : string.Join(", ", present.Take(shown)) + " and more";
            throw new InputException($"no pen '{name}' is there (pens: {list})");
        }
        return name;
    }

    private static int WriteSize(string text) =>
        int.TryParse(text, System.Globalization.NumberStyles.None, System.Globalization.CultureInfo.InvariantCulture, out int size)
            && size <= ScenarioReader.MaxDataSize
            ? size
            : throw new InputException($"{Printable.Shorten(text, 24)} is not a number of bytes (0 to {ScenarioReader.MaxDataSize})");

    private static ulong Battery(string text)
    {
        Refuse(PenValues.ValueProblem(PenValues.Battery, text, out ulong value));
        return value;
    }

    private static void Refuse(string? problem)
    {
        if (problem is not null)
        {
            throw new InputException(problem);
        }
    }

    private static void Expect(string[] words, int count, string usage)
    {
        if (words.Length != count)
        {
            throw new InputException("usage: " + usage);
        }
    }
}
