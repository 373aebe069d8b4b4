using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading.Tasks;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>One run of the built monitor as its own process, as a user starts it: `dotnet PenMonitor.dll ...`.</summary>
internal sealed record MonitorProcess(int ExitCode, string Output, string Error)
{
    // Only a guard against a hung monitor, so that the suite ends; no test measures time.
    private static readonly TimeSpan s_hangGuard = TimeSpan.FromMinutes(2);

    /// <summary>The monitor beside the tests, with its scenarios.</summary>
    public static string Folder => AppContext.BaseDirectory;

    public string[] ErrorLines => Error.Split('\n', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries);

    public static MonitorProcess Run(string? input, params string[] args) => RunFrom(Folder, input, args);

    /// <summary>Runs the monitor found in <paramref name="folder"/>.</summary>
    public static MonitorProcess RunFrom(string folder, string? input, params string[] args)
    {
        var start = new ProcessStartInfo("dotnet")
        {
            RedirectStandardInput = true,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
            UseShellExecute = false,
            WorkingDirectory = folder,
        };
        start.ArgumentList.Add(Path.Combine(folder, "PenMonitor.dll"));
        foreach (string arg in args)
        {
            start.ArgumentList.Add(arg);
        }
        using Process process = Process.Start(start)!;
        Task<string> output = process.StandardOutput.ReadToEndAsync();
        Task<string> error = process.StandardError.ReadToEndAsync();
        if (input is not null)
        {
            process.StandardInput.Write(input);
        }
        process.StandardInput.Close();
        if (!process.WaitForExit(s_hangGuard))
        {
            process.Kill(entireProcessTree: true);
            throw new TimeoutException($"pen monitor {string.Join(' ', args)} did not end");
        }
        return new MonitorProcess(process.ExitCode, output.Result, error.Result);
    }

    /// <summary>The rows of events the component reported: (event, pen, first connected pen's identifier or status text).</summary>
    public (string Event, string Pen, string FirstPen)[] EventRows() =>
        Output.Split('\n')
            .Select(line => System.Text.RegularExpressions.Regex.Match(line,
                @"^\s*\d+\.\d\ds\s+\* (new pen|disconnected|reconnected)\s+(\S+)\s+\|\s+(\(no pen connected\)|[0-9a-f]{16})"))
            .Where(m => m.Success)
            .Select(m => (m.Groups[1].Value, m.Groups[2].Value, m.Groups[3].Value))
            .ToArray();
}
