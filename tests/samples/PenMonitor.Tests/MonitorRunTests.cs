using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Xunit;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>The monitor as a user runs it: exit codes, what it prints, and in what order.</summary>
public sealed class MonitorRunTests : IDisposable
{
    private const string Alpha = "00a1b2c3d4e5f601";
    private const string Beta = "00a1b2c3d4e5f602";

    private readonly string m_folder = Directory.CreateTempSubdirectory("pen-monitor-tests-").FullName;

    public void Dispose() => Directory.Delete(m_folder, recursive: true);

    private string Fixture(string json)
    {
        string path = Path.Combine(m_folder, $"{Guid.NewGuid():N}.json");
        File.WriteAllText(path, json);
        return path;
    }

    [Fact]
    public void DefaultScenarioShowsThePensComingAndGoingThenSummarises()
    {
        MonitorProcess run = MonitorProcess.Run(null);

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Empty(run.Error);
        // The second pen becomes the first connected one while the first is away.
        Assert.Equal(
            [("new pen", "alpha", Alpha), ("new pen", "beta", Alpha), ("disconnected", "alpha", Beta), ("reconnected", "alpha", Alpha)],
            run.EventRows());
        Assert.Contains("set power-off 300", run.Output);
        Assert.Contains($"{Alpha}  60%  4194304        0   300  read back 300", run.Output);
        string summary = run.Output.TrimEnd().Split('\n')[^1];
        Assert.StartsWith("Summary: 4 events (2 new pen, 1 disconnected, 1 reconnected), 13 steps", summary);
        Assert.EndsWith("power-off delay set to 300, read back 300; library handles left open: 0", summary);
        // Redirected output stays plain ASCII, for log files.
        Assert.All(run.Output, c => Assert.True(c < 128, $"'{c}' is not ASCII"));
    }

    public static IEnumerable<object[]> ShippedExamples() =>
        Directory.GetFiles(Path.Combine(MonitorProcess.Folder, "scenarios"), "*.json")
            .Select(Path.GetFileName)
            .Select(name => new object[] { name! });

    [Theory]
    [MemberData(nameof(ShippedExamples))]
    public void ShippedExampleRunsToItsEnd(string file)
    {
        MonitorProcess run = MonitorProcess.Run(null, "--scenario", Path.Combine("scenarios", file));

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.NotEmpty(run.EventRows());
        Assert.Contains("library handles left open: 0", run.Output);
    }

    [Fact]
    public void ShippedExamplesAreThere()
    {
        string[] names = [.. ShippedExamples().Select(e => (string)e[0])];

        // The built-in scenario is shipped as a file too, beside at least two more.
        Assert.Contains("default.json", names);
        Assert.True(names.Length >= 3, string.Join(", ", names));
    }

    [Theory]
    [InlineData("--bogus", null, "Unrecognized command or argument '--bogus'")]
    [InlineData("--scenario", null, "Required argument missing for option: '--scenario'")]
    [InlineData("--scenario", "missing", "cannot read scenario file '")]
    [InlineData("--scenario", "{ \"steps\": [ { \"at\": 1, ", "invalid JSON")]
    [InlineData("--scenario", "{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [ { \"at\": 1, \"do\": \"add\", \"pen\": \"b\" } ]\n}",
        ":3: steps[0].pen: no pen named 'b'")]
    [InlineData("--interactive", "{}", "--scenario and --interactive cannot be used together")]
    public void BadInputGetsOneLineAndExitCode2(string option, string? fixture, string expected)
    {
        var args = new List<string> { option };
        if (fixture is not null)
        {
            args.AddRange(option == "--scenario"
                ? [fixture == "missing" ? Path.Combine(m_folder, "missing.json") : Fixture(fixture)]
                : ["--scenario", Fixture(fixture)]);
        }

        MonitorProcess run = MonitorProcess.Run(null, [.. args]);

        Assert.Equal(2, run.ExitCode);
        string line = Assert.Single(run.ErrorLines);
        Assert.StartsWith("pen-monitor: ", line);
        Assert.Contains(expected, line);
        Assert.Empty(run.Output);
    }

    [Fact]
    public void ComponentFailureIsReportedWithTheLibrarysCodeAndTheComponentIsDisposed()
    {
        string scenario = Fixture("""
            {
              "pens": [ { "name": "a" } ],
              "steps": [
                { "at": 0, "do": "add", "pen": "a" },
                { "at": 0, "do": "failNext", "function": "QEL_PenSetAutoPowerOffDelay", "code": -9 },
                { "at": 0, "do": "setPowerOff", "delay": 10 }
              ]
            }
            """);

        MonitorProcess run = MonitorProcess.Run(null, "--scenario", scenario);

        Assert.Equal(1, run.ExitCode);
        string description = new QelException(-9).Message;
        Assert.Equal($"pen-monitor: the component failed: Qelcore error -9: {description}", Assert.Single(run.ErrorLines));
        Assert.Contains("library handles left open: 0", run.Output);
        Assert.DoesNotContain("read back", run.Output);
    }

    [Fact]
    public void InteractivePromptDrivesThePensAndTheComponent()
    {
        const string input = "add alpha 64\nadd\npoweroff 240\nfly\ndisconnect alpha\nremove pen1\nstatus\nreconnect nobody\nquit\n";

        MonitorProcess run = MonitorProcess.Run(input, "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        var rows = run.EventRows();
        Assert.Equal([("new pen", "alpha"), ("new pen", "pen1"), ("disconnected", "alpha"), ("disconnected", "pen1")],
            rows.Select(r => (r.Event, r.Pen)));
        Assert.Equal("(no pen connected)", rows[^1].FirstPen);
        Assert.Contains(" 60% ", run.Output);
        Assert.Contains("read back 240", run.Output);
        Assert.Contains("? unknown command 'fly' (type 'help')", run.Output);
        Assert.Contains("? no pen 'nobody' is there (pens: alpha)", run.Output);
        Assert.Contains("IsConnected() is false", run.Output);
        Assert.Contains("library handles left open: 0", run.Output);
    }

    [Fact]
    public void MissingNativeLibrariesAreOneLineWithTheWayToBuildThem()
    {
        // The monitor as a fresh checkout has it before the native build: every file but the native libraries.
        string copy = Path.Combine(m_folder, "unbuilt");
        Directory.CreateDirectory(copy);
        foreach (string file in Directory.GetFiles(MonitorProcess.Folder).Where(f => !f.EndsWith(".so", StringComparison.Ordinal)))
        {
            File.Copy(file, Path.Combine(copy, Path.GetFileName(file)));
        }

        MonitorProcess run = MonitorProcess.RunFrom(copy, null);

        Assert.Equal(1, run.ExitCode);
        string line = Assert.Single(run.ErrorLines);
        Assert.StartsWith("pen-monitor: the native libraries could not be loaded (", line);
        Assert.EndsWith("build them with scripts/run.sh", line);
    }

    [Fact]
    public void VersionNamesTheComponentAssemblyVersion()
    {
        MonitorProcess run = MonitorProcess.Run(null, "--version");

        Assert.Equal(0, run.ExitCode);
        Version component = typeof(QelNet).Assembly.GetName().Version!;
        Assert.Contains($"QelcoreNet {component}", run.Output);
    }

    [Fact]
    public void HelpListsTheOptions()
    {
        MonitorProcess run = MonitorProcess.Run(null, "--help");

        Assert.Equal(0, run.ExitCode);
        Assert.All(new[] { "--scenario <FILE>", "--interactive", "--version", "--help" }, o => Assert.Contains(o, run.Output));
    }
}
