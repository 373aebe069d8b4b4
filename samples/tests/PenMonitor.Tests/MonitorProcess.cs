using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using System.Threading.Tasks;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>A row that shows one pen: its values are there only while it is connected.</summary>
internal sealed partial record PenRow(string What, string Pen, string Id, bool Connected, long? Battery, bool Charging, long? Level,
    long? Free, long? Used, long? Off)
{
    /// <summary>Whether the row is one of a status's, which lists every pen ("pen 2 of 3").</summary>
    public bool InStatus => StatusLine().IsMatch(What);

    [GeneratedRegex(@"^pen \d+ of \d+$")]
    private static partial Regex StatusLine();
}

/// <summary>One run of the built monitor as its own process, as a user starts it: `dotnet PenMonitor.dll ...`.</summary>
internal sealed partial record MonitorProcess(int ExitCode, string Output, string Error)
{
    // Only a guard against a hung monitor, so that the suite ends; no test measures time.
    private static readonly TimeSpan s_hangGuard = TimeSpan.FromMinutes(2);

    /// <summary>The monitor beside the tests, with its scenarios.</summary>
    public static string Folder => AppContext.BaseDirectory;

    public string[] ErrorLines => Error.Split('\n', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries);

    /// <summary>The output with each row and the summary on one line, as <see cref="PrintedTable.Fold"/> reads it.</summary>
    public string[] Lines => PrintedTable.Fold(Output.TrimEnd());

    /// <summary><see cref="Lines"/> as one text, for patterns that span rows.</summary>
    public string Folded => string.Join('\n', Lines) + '\n';

    /// <summary>The last of <see cref="Lines"/>, the summary in a finished run.</summary>
    public string LastLine => Lines[^1];

    public static MonitorProcess Run(string? input, params string[] args) => RunFrom(Folder, input, args);

    /// <summary>Runs the monitor found in <paramref name="folder"/>.</summary>
    public static MonitorProcess RunFrom(string folder, string? input, params string[] args)
    {
        var start = Redirected("dotnet", folder);
        start.ArgumentList.Add(Path.Combine(folder, "PenMonitor.dll"));
        foreach (string arg in args)
        {
            start.ArgumentList.Add(arg);
        }
        return Collect(start, input, args);
    }

    /// <summary>
    /// Runs the monitor with its standard streams changed by a shell, e.g. "&gt;&amp;-"
    /// (closed output) or "&lt;&amp;-" (closed input); the test reads what is left.
    /// </summary>
    public static MonitorProcess RunWith(string redirections, params string[] args) =>
        RunInShell($"exec dotnet PenMonitor.dll \"$@\" {redirections}", args);

    /// <summary>
    /// Runs the monitor with its output piped into <paramref name="reader"/>, a shell command
    /// such as "head -3"; the exit code is the monitor's, the output what the reader printed.
    /// </summary>
    public static MonitorProcess RunInto(string reader, params string[] args) =>
        RunInShell($"dotnet PenMonitor.dll \"$@\" | {reader}; exit ${{PIPESTATUS[0]}}", args);

    private static MonitorProcess RunInShell(string command, string[] args)
    {
        var start = Redirected("bash", Folder);
        start.ArgumentList.Add("-c");
        start.ArgumentList.Add(command);
        start.ArgumentList.Add("bash");
        foreach (string arg in args)
        {
            start.ArgumentList.Add(arg);
        }
        return Collect(start, null, args);
    }

    /// <summary>
    /// Starts the monitor with SIGINT and SIGTERM at their default handling and returns
    /// once it has printed a line matching <paramref name="ready"/>. A signal ignored by
    /// whoever started the tests (nohup, a background job of a script, some CI runners)
    /// stays ignored in every child, and the monitor rightly keeps it so; a test that
    /// signals the monitor sets up the handling it relies on.
    /// </summary>
    public static Running StartUntil(string ready, params string[] args)
    {
        // env execs the monitor in its own process, which the signals then reach.
        var start = Redirected("env", Folder);
        string[] command = ["--default-signal=INT", "--default-signal=TERM", "dotnet", Path.Combine(Folder, "PenMonitor.dll"), .. args];
        foreach (string arg in command)
        {
            start.ArgumentList.Add(arg);
        }
        var running = new Running(Process.Start(start)!, args);
        running.WaitFor(ready);
        return running;
    }

    /// <summary>The rows of events the component reported: (event, the pen it named, that pen's identifier).</summary>
    public (string Event, string Pen, string Id)[] EventRows() =>
        [.. Lines
            .Select(line => EventRow().Match(line))
            .Where(m => m.Success)
            .Select(m => (m.Groups[1].Value, m.Groups[2].Value, m.Groups[3].Value))];

    /// <summary>Every row that shows a pen as the component read it, in order.</summary>
    public PenRow[] PenRows() => ParseRows(Lines);

    /// <summary>The rows of the last status the monitor printed, one per pen.</summary>
    public PenRow[] LastStatus()
    {
        int start = Array.FindLastIndex(Rows, row => row.Contains("  > status ", StringComparison.Ordinal));
        return start < 0 ? [] : [.. ParseRows(Rows[(start + 1)..]).TakeWhile(row => row.InStatus)];
    }

    private static PenRow[] ParseRows(IEnumerable<string> lines) =>
        [.. lines
            .Select(line => PenRowPattern().Match(line))
            .Where(m => m.Success)
            .Select(m => new PenRow(m.Groups["what"].Value.Trim(), m.Groups["pen"].Value.TrimEnd(), m.Groups["id"].Value,
                m.Groups["conn"].Value == "yes", Number(m, "batt"), m.Groups["charging"].Value == "+", Number(m, "level"),
                Number(m, "free"), Number(m, "used"), Number(m, "off")))];

    private static long? Number(Match match, string group) =>
        match.Groups[group].Success ? long.Parse(match.Groups[group].Value, System.Globalization.CultureInfo.InvariantCulture) : null;

    /// <summary>The table's rows: every line that starts with a time.</summary>
    public string[] Rows => [.. Lines.Where(PrintedTable.IsRow)];

    [GeneratedRegex(@"^\s*\d+\.\d\ds\s+\* (new pen|disconnected|reconnected|removed)\s+(\S+)\s+\|\s+([0-9a-f]{16}) ")]
    private static partial Regex EventRow();

    // The columns are fixed: time, what (21), pen (12), then the pen's values.
    [GeneratedRegex(@"^[ \d.]{8}s  (?<what>.{21}) (?<pen>.{12}) \| (?<id>[0-9a-f]{16}) (?<conn>yes|no)\s+"
        + @"(?:(?<batt>\d+)%(?<charging>\+?)\s+(?<level>\d+)\s+(?<free>\d+)\s+(?<used>\d+)\s+(?<off>\d+))?")]
    private static partial Regex PenRowPattern();

    private static ProcessStartInfo Redirected(string program, string folder) => new(program)
    {
        RedirectStandardInput = true,
        RedirectStandardOutput = true,
        RedirectStandardError = true,
        UseShellExecute = false,
        WorkingDirectory = folder,
    };

    private static MonitorProcess Collect(ProcessStartInfo start, string? input, string[] args)
    {
        using Process process = Process.Start(start)!;
        Task<string> output = process.StandardOutput.ReadToEndAsync();
        Task<string> error = process.StandardError.ReadToEndAsync();
        if (input is not null)
        {
            process.StandardInput.Write(input);
        }
        process.StandardInput.Close();
        return Finish(process, output, error, args);
    }

    private static MonitorProcess Finish(Process process, Task<string> output, Task<string> error, string[] args)
    {
        if (!process.WaitForExit(s_hangGuard))
        {
            process.Kill(entireProcessTree: true);
            throw new TimeoutException($"pen monitor {string.Join(' ', args)} did not end");
        }
        process.WaitForExit();
        return new MonitorProcess(process.ExitCode, output.Result, error.Result);
    }

    /// <summary>A monitor still running, its standard input open.</summary>
    public sealed class Running(Process process, string[] args) : IDisposable
    {
        private readonly System.Text.StringBuilder m_output = new();

        /// <summary>Sends a signal to this process only, as a terminal's Ctrl-C or a service manager would.</summary>
        public void Signal(string name)
        {
            using Process kill = Process.Start("kill", ["-s", name, process.Id.ToString(System.Globalization.CultureInfo.InvariantCulture)])!;
            kill.WaitForExit();
        }

        /// <summary>Waits for the end and returns all the run printed.</summary>
        public MonitorProcess End()
        {
            Task<string> rest = process.StandardOutput.ReadToEndAsync();
            Task<string> error = process.StandardError.ReadToEndAsync();
            MonitorProcess run = Finish(process, rest, error, args);
            return run with { Output = m_output + run.Output };
        }

        public void Dispose()
        {
            if (!process.HasExited)
            {
                process.Kill(entireProcessTree: true);
            }
            process.Dispose();
        }

        internal void WaitFor(string pattern)
        {
            Task<string?> line = process.StandardOutput.ReadLineAsync();
            while (line.Wait(s_hangGuard) && line.Result is string text)
            {
                m_output.Append(text).Append('\n');
                if (Regex.IsMatch(text, pattern))
                {
                    return;
                }
                line = process.StandardOutput.ReadLineAsync();
            }
            throw new TimeoutException($"pen monitor {string.Join(' ', args)} never printed /{pattern}/; printed:\n{m_output}");
        }
    }
}
