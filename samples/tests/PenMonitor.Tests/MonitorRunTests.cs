using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using Xunit;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>The monitor as a user runs it: exit codes, what it prints, and in what order.</summary>
public sealed class MonitorRunTests(ScenarioRuns scenarios) : IDisposable
{
    private const string Alpha = "00a1b2c3d4e5f601";
    private const string Beta = "00a1b2c3d4e5f602";

    private readonly string m_folder = Directory.CreateTempSubdirectory("pen-monitor-tests-").FullName;

    public void Dispose() => Directory.Delete(m_folder, recursive: true);

    // A scenario that ends at once, for tests about the run's streams.
    private const string QuickScenario = """{ "pens": [ { "name": "a", "present": true } ], "duration": 0.2 }""";

    private string Fixture(string json)
    {
        string path = Path.Combine(m_folder, $"{Guid.NewGuid():N}.json");
        File.WriteAllText(path, json);
        return path;
    }

    [Fact]
    public void DefaultScenarioShowsThePensComingAndGoingThenSummarises()
    {
        MonitorProcess run = scenarios.BuiltIn;

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Empty(run.Error);
        // Each event names its pen, and its row shows that pen, not whichever is first.
        Assert.Equal(
            [("new pen", "alpha", Alpha), ("new pen", "beta", Beta), ("disconnected", "alpha", Alpha), ("reconnected", "alpha", Alpha)],
            run.EventRows());
        Assert.Matches($@"\n\s+\d+\.\d\ds  > set power-off 300   beta         \| {Beta} yes .*\s300  read back 300\n", run.Folded);
        string summary = run.LastLine;
        Assert.StartsWith(
            "Summary: 8 events (2 new pen, 1 disconnected, 1 reconnected, 0 removed, 2 raw data, 1 pen error, 1 write acknowledged), 20 steps",
            summary);
        Assert.EndsWith("power-off delay of beta set to 300, read back 300; library handles left open: 0", summary);
        // Redirected output stays plain ASCII, for log files.
        Assert.All(run.Output, c => Assert.True(c < 128, $"'{c}' is not ASCII"));
    }

    [Fact]
    public void DataEventsAndPenErrorsNameTheirPen()
    {
        MonitorProcess run = scenarios.BuiltIn;

        Assert.True(run.ExitCode == 0, run.Error);
        // Each after the step that caused it, on the pen that sent it, whichever pen is first.
        Assert.Matches($@"  pen error -9          beta         \| {Beta} .*\n.*  \* pen error           beta         \| {Beta} yes .*  code -9 \(Device\)\n",
            run.Folded);
        Assert.Matches($@"  raw data 512 B        alpha        \| {Alpha} .*\n.*  \* raw data 512 B      alpha        \| {Alpha} yes .*  end of data\n",
            run.Folded);
        Assert.Matches($@"  \* raw data 1024 B     alpha        \| {Alpha} yes ", run.Folded);
        // The write's acknowledgement is an event of its own, dispatched while the monitor waits for it.
        Assert.Matches($@"  \* write acknowledged  beta         \| {Beta} yes .*  buffer 1, 256 B\n"
            + $@".*  > write 256 B         beta         \| {Beta} yes .*  acknowledged: buffer 1, 256 B\n", run.Folded);
    }

    [Fact]
    public void PromptWritesToTheNamedPenAndAwaitsItsAcknowledgement()
    {
        const string input = "add a\nadd b\nwrite b 100\nwrite b\ndisconnect a\nwrite a\nwrite b 1048577\nwrite\nquit\n";

        MonitorProcess run = MonitorProcess.Run(input, "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        const string idB = "00c0ffee00000002";
        Assert.Matches($@"\* write acknowledged  b            \| {idB} yes .*  buffer 1, 100 B\n.*> write 100 B         b            \| {idB} .*  acknowledged: buffer 1, 100 B\n",
            run.Folded);
        Assert.Matches($@"> write 64 B          b            \| {idB} .*  acknowledged: buffer \d+, 64 B\n", run.Folded);
        Assert.Matches(@"> write 64 B          a            \| 00c0ffee00000001 no .*  nothing written: a is not connected\n", run.Folded);
        Assert.Contains("? 1048577 is not a number of bytes (0 to 1048576)", run.Output);
        Assert.Contains("? usage: write NAME [BYTES]", run.Output);
        Assert.Contains(", 2 write acknowledged), ", run.LastLine);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
    }

    [Fact]
    public void PromptTakesALoneNumberAsTheValueForTheFirstConnectedPen()
    {
        const string input = "add a\nadd b\ndisconnect a\nwrite 100\npoweroff 300\ndisconnect b\nwrite 5\nquit\n";

        MonitorProcess run = MonitorProcess.Run(input, "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        const string idB = "00c0ffee00000002";
        Assert.Matches($@"> write 100 B         b            \| {idB} yes .*  acknowledged: buffer \d+, 100 B\n", run.Folded);
        Assert.Matches($@"> set power-off 300   b            \| {idB} yes .*\s300  read back 300\n", run.Folded);
        Assert.Matches(@"> write 5 B           \s+\|\s+nothing written: no pen is connected\n", run.Folded);
        Assert.DoesNotContain("? ", run.Output);
    }

    [Fact]
    public void DefaultScenarioShowsTwoPensChangingIndependently()
    {
        MonitorProcess run = scenarios.BuiltIn;

        Assert.True(run.ExitCode == 0, run.Error);
        PenRow[] rows = run.PenRows();
        Assert.All(rows, row => Assert.Equal(row.Pen == "alpha" ? Alpha : Beta, row.Id));
        // Each pen's battery as its rows show it, a value repeated by later rows shown once.
        long[] Batteries(string pen)
        {
            long[] shown = [.. rows.Where(r => r.Pen == pen && r.Battery is not null).Select(r => r.Battery!.Value)];
            return [.. shown.Where((battery, i) => i == 0 || shown[i - 1] != battery)];
        }
        // One runs down while the other charges, and says so.
        Assert.Equal([84, 77, 63, 48], Batteries("alpha"));
        Assert.Equal([12, 30, 47, 64, 81], Batteries("beta"));
        Assert.All(rows.Where(r => r.Battery is not null), r => Assert.Equal(r.Pen == "beta", r.Charging));
        // While alpha is away, beta stays connected and keeps changing.
        int away = Array.FindIndex(rows, r => r is { What: "* disconnected", Pen: "alpha" });
        int back = Array.FindIndex(rows, r => r is { What: "* reconnected", Pen: "alpha" });
        Assert.InRange(away, 0, back - 1);
        Assert.Contains(rows[away..back], r => r is { Pen: "beta", Connected: true, Battery: 64 });
        Assert.DoesNotContain(rows[away..back], r => r is { Pen: "alpha", Connected: true });
        // Every pen has its row in a status, alpha's showing it away.
        PenRow[] status = [.. rows.Where(r => r.InStatus)];
        Assert.Equal([("alpha", false), ("beta", true), ("alpha", true), ("beta", true)], status.Select(r => (r.Pen, r.Connected)));
        // The delay went to beta alone.
        PenRow[] last = run.LastStatus();
        Assert.Equal([(Alpha, 48L, 2621440L, 1572864L, 600L), (Beta, 81L, 3145728L, 1048576L, 300L)],
            last.Select(r => (r.Id, r.Battery!.Value, r.Free!.Value, r.Used!.Value, r.Off!.Value)));
        Assert.All(last, r => Assert.NotNull(r.Level));
        Assert.Equal([3710L, 3950L], last.Select(r => r.Level!.Value));
    }

    [Fact]
    public void EveryEventNamesItsOwnPenWhicheverIsFirst()
    {
        // Three pens announced in one dispatch; then the last and the first act, and the middle one leaves the list.
        string scenario = Fixture("""
            {
              "pens": [ { "name": "a", "present": true }, { "name": "b", "present": true }, { "name": "c", "present": true } ],
              "steps": [
                { "at": 0, "do": "disconnect", "pen": "c" },
                { "at": 0, "do": "disconnect", "pen": "a" },
                { "at": 0, "do": "reconnect", "pen": "c" },
                { "at": 0, "do": "remove", "pen": "b" },
                { "at": 0, "do": "status" }
              ]
            }
            """);

        MonitorProcess run = MonitorProcess.Run(null, "--scenario", scenario);

        Assert.True(run.ExitCode == 0, run.Error);
        const string idA = "00c0ffee00000001", idB = "00c0ffee00000002", idC = "00c0ffee00000003";
        Assert.Equal(
            [("new pen", "a", idA), ("new pen", "b", idB), ("new pen", "c", idC), ("disconnected", "c", idC), ("disconnected", "a", idA),
                ("reconnected", "c", idC), ("disconnected", "b", idB), ("removed", "b", idB)],
            run.EventRows());
        Assert.Equal([("a", idA, false), ("c", idC, true)], run.LastStatus().Select(r => (r.Pen, r.Id, r.Connected)));
        Assert.Contains("> status                           | 2 pens tracked, 1 connected", run.Folded);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
    }

    public static IEnumerable<object[]> ShippedExamples() => ScenarioRuns.ShippedExamples().Select(name => new object[] { name });

    [Theory]
    [MemberData(nameof(ShippedExamples))]
    public void ShippedExampleRunsToItsEnd(string file)
    {
        MonitorProcess run = scenarios.Example(file);

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.NotEmpty(run.EventRows());
        Assert.Contains("library handles left open: 0", run.Output);
    }

    // The classroom's desk2 leaves the component's list when it is removed, and comes back as a
    // new pen: the last status lists it once, after the pens that stayed.
    [Fact]
    public void ClassroomShowsTheRemovedPenLeavingAndComingBackNew()
    {
        MonitorProcess run = scenarios.Example("classroom.json");

        Assert.True(run.ExitCode == 0, run.Error);
        var desk2 = run.EventRows().Where(r => r.Pen == "desk2").Select(r => r.Event);
        Assert.Equal(["new pen", "disconnected", "removed", "new pen"], desk2);
        Assert.Equal(["desk1", "desk3", "desk2"], run.LastStatus().Select(r => r.Pen));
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
        string failure = $"QEL_PenSetAutoPowerOffDelay failed for pen {run.EventRows()[0].Id}: {new QelException(-9).Message}";
        Assert.Equal($"pen-monitor: the component failed: {failure}", Assert.Single(run.ErrorLines));
        // The failed step has its row, and the summary counts it with the others.
        Assert.Matches($@"^\s+0\.\d\ds  > set power-off 10 .*\| \(the call failed\)  {Regex.Escape(failure)}$", run.Rows[^1]);
        Assert.StartsWith(
            "Summary: 1 event (1 new pen, 0 disconnected, 0 reconnected, 0 removed, 0 raw data, 0 pen error, 0 write acknowledged), 3 steps",
            run.LastLine);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
        Assert.DoesNotContain("read back", run.Output);
    }

    [Fact]
    public void InteractivePromptDrivesThePensAndTheComponent()
    {
        const string input = "add alpha 64\nadd\npoweroff 240\nfly\ndisconnect alpha\nremove pen1\nstatus\nreconnect nobody\nquit\n";

        MonitorProcess run = MonitorProcess.Run(input, "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        var rows = run.EventRows();
        Assert.Equal([("new pen", "alpha"), ("new pen", "pen1"), ("disconnected", "alpha"), ("disconnected", "pen1"), ("removed", "pen1")],
            rows.Select(r => (r.Event, r.Pen)));
        Assert.Equal(["00c0ffee00000001", "00c0ffee00000002", "00c0ffee00000001", "00c0ffee00000002", "00c0ffee00000002"],
            rows.Select(r => r.Id));
        Assert.Contains(" 64% ", run.Output);
        // Without a name, the delay goes to the first connected pen.
        Assert.Matches(@"> set power-off 240   alpha .*\s240  read back 240", run.Folded);
        Assert.Contains("? unknown command 'fly' (type 'help')", run.Output);
        Assert.Contains("? no pen 'nobody' is there (pens: alpha)", run.Output);
        Assert.Contains("> status                           | 1 pen tracked, 0 connected", run.Folded);
        Assert.Equal([("alpha", false)], run.LastStatus().Select(r => (r.Pen, r.Connected)));
        Assert.Contains("library handles left open: 0", run.Output);
    }

    [Fact]
    public void PromptSetsTheDelayOfTheNamedPenAndNoOther()
    {
        const string input = "add a\nadd b\nadd c\npoweroff b 1234\ndisconnect c\npoweroff c 77\nstatus\nquit\n";

        MonitorProcess run = MonitorProcess.Run(input, "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Matches(@"> set power-off 1234  b .*\s1234  read back 1234", run.Folded);
        Assert.Matches(@"> set power-off 77    c .*\(not connected: nothing to read\)  nothing set: c is not connected", run.Folded);
        Assert.Equal([("a", true, 600L), ("b", true, 1234L), ("c", false, (long?)null)],
            run.LastStatus().Select(r => (r.Pen, r.Connected, r.Off)));
        Assert.Contains("power-off delay of b set to 1234, read back 1234;", run.LastLine);
    }

    [Fact]
    public void PromptTreatsExtraWordsAlike()
    {
        MonitorProcess run = MonitorProcess.Run("status extra\nhelp me\nquit now\nquit\n", "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Equal(["? usage: status", "? usage: help", "? usage: quit"],
            run.Output.Split('\n').Where(line => line.StartsWith("? ", StringComparison.Ordinal)));
        Assert.DoesNotContain("status", run.Rows.FirstOrDefault() ?? "");
    }

    [Fact]
    public void PowerOffDelaysAreShownAsThePenHoldsThem()
    {
        MonitorProcess run = MonitorProcess.Run("add a\npoweroff 40000\npoweroff -1\nquit\n", "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Matches(@"> set power-off 40000 .*\s40000  read back 40000", run.Rows[^2]);
        Assert.Matches(@"> set power-off 65535 .*\s65535  read back 65535", run.Rows[^1]);
        Assert.Contains("power-off delay of a set to 65535, read back 65535;", run.LastLine);
    }

    [Fact]
    public void PowerOffWithNoPenConnectedSetsNothingAndTheSummarySaysSo()
    {
        string scenario = Fixture("""{ "duration": 0.1, "steps": [ { "at": 0, "do": "setPowerOff", "delay": 120 } ] }""");

        MonitorProcess run = MonitorProcess.Run(null, "--scenario", scenario);

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Matches(@"> set power-off 120\s+\|\s+nothing set$", Assert.Single(run.Rows));
        Assert.Contains("1 step in", run.LastLine);
        Assert.Contains("power-off delay not set (no pen was connected when it was asked)", run.LastLine);
    }

    // Each refusal is the same text from the prompt as from a scenario file.
    [Theory]
    [InlineData("add a.b", "{ \"pens\": [ { \"name\": \"a.b\" } ] }", "'a.b' is not a pen name (1 to 12 letters, digits, '-' and '_')")]
    [InlineData("add thirteen-char", "{ \"pens\": [ { \"name\": \"thirteen-char\" } ] }", "'thirteen-char' is not a pen name")]
    [InlineData("add a 256", "{ \"pens\": [ { \"name\": \"a\", \"values\": { \"BatteryRemainingCapacity\": 256 } } ] }",
        "256 is not a value of BatteryRemainingCapacity (0 to 255, 8 bits)")]
    [InlineData("poweroff 65536", "{ \"steps\": [ { \"at\": 0, \"do\": \"setPowerOff\", \"delay\": 65536 } ] }",
        "65536 is not a power-off delay (-32768 to 65535")]
    [InlineData("poweroff -32769", "{ \"steps\": [ { \"at\": 0, \"do\": \"setPowerOff\", \"delay\": -32769 } ] }",
        "-32769 is not a power-off delay (-32768 to 65535")]
    public void PromptAndScenarioAcceptTheSameRangesAndNames(string command, string scenario, string problem)
    {
        MonitorProcess prompt = MonitorProcess.Run(command + "\nquit\n", "--interactive");
        MonitorProcess file = MonitorProcess.Run(null, "--scenario", Fixture(scenario));

        Assert.Contains("? " + problem, prompt.Output);
        Assert.Equal(2, file.ExitCode);
        Assert.Contains(problem, Assert.Single(file.ErrorLines));
    }

    [Theory]
    [InlineData(">&-", "it is closed")]
    [InlineData(">/dev/full", "No space left on device")]
    public void OutputThatCannotBeWrittenEndsTheRunWithExitCode74(string redirection, string reason)
    {
        foreach (string[] args in new[] { new[] { "--scenario", Fixture(QuickScenario) }, ["--interactive"] })
        {
            MonitorProcess run = MonitorProcess.RunWith(redirection, args);

            Assert.True(run.ExitCode == 74, $"{string.Join(' ', args)}: exit {run.ExitCode}: {run.Error}");
            Assert.Equal($"pen-monitor: cannot write the output ({reason})", Assert.Single(run.ErrorLines));
        }
    }

    [Fact]
    public void ReaderThatClosesThePipeEndsTheRunWithExitCode74()
    {
        // A row every quarter of a second for five seconds; the reader leaves after the first event.
        IEnumerable<string> steps = Enumerable.Range(1, 20)
            .Select(i => string.Create(CultureInfo.InvariantCulture,
                $$"""{ "at": {{i * 0.25}}, "do": "set", "pen": "a", "values": { "Temperature": {{i}} } }"""));
        string scenario = Fixture($$"""{ "pens": [ { "name": "a", "present": true } ], "steps": [ {{string.Join(", ", steps)}} ] }""");

        MonitorProcess run = MonitorProcess.RunInto("grep -m1 'new pen'", "--scenario", scenario);

        Assert.True(run.ExitCode == 74, $"exit {run.ExitCode}: {run.Error}");
        Assert.Contains("* new pen", run.Output);
        string line = Assert.Single(run.ErrorLines);
        Assert.StartsWith("pen-monitor: cannot write the output (Broken pipe); Summary: ", line);
        Assert.EndsWith("library handles left open: 0", line);
        // Ended at the first row that found no reader, not at the scenario's end.
        int done = int.Parse(Regex.Match(line, @"\), (\d+) steps? in ").Groups[1].Value, CultureInfo.InvariantCulture);
        Assert.InRange(done, 0, 10);
    }

    [Theory]
    [InlineData(false, 0)]
    [InlineData(true, 2)]
    public void ClosedStandardErrorChangesNothingButTheMessage(bool missingFile, int exitCode)
    {
        string scenario = missingFile ? Path.Combine(m_folder, "missing.json") : Fixture(QuickScenario);

        MonitorProcess run = MonitorProcess.RunWith("2>&-", "--scenario", scenario);

        Assert.Equal(exitCode, run.ExitCode);
        if (missingFile)
        {
            Assert.Empty(run.Output);
        }
        else
        {
            Assert.EndsWith("library handles left open: 0", run.LastLine);
        }
    }

    [Fact]
    public void InteractiveWithClosedInputEndsAsQuitDoes()
    {
        MonitorProcess run = MonitorProcess.RunWith("<&-", "--interactive");

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Empty(run.Error);
        Assert.StartsWith("Summary: 0 events", run.LastLine);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
    }

    [Theory]
    [InlineData("INT", 130, false)]
    [InlineData("TERM", 143, false)]
    [InlineData("INT", 130, true)]
    public void SignalStopsTheRunDisposesAndSummarises(string signal, int exitCode, bool interactive)
    {
        string[] args = interactive ? ["--interactive"] : ["--scenario", Path.Combine("scenarios", "lonely-pen.json")];
        using MonitorProcess.Running running = MonitorProcess.StartUntil(interactive ? @"^-{9}  " : @"\* new pen", args);

        running.Signal(signal);
        MonitorProcess run = running.End();

        Assert.True(run.ExitCode == exitCode, $"exit {run.ExitCode}: {run.Error}");
        Assert.Empty(run.Error);
        Assert.Contains($", SIG{signal} stopped the run;", run.LastLine);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
        if (!interactive)
        {
            // Stopped a second or more before the scenario's last step.
            Assert.DoesNotMatch(@"\bremove\b", run.Output);
        }
    }

    [Fact]
    public void ControlCharactersFromTheScenarioArePrintedEscaped()
    {
        string named = Fixture("{ \"name\": \"\\u001b[31mred\", \"duration\": 0 }");
        string bad = Fixture("{ \"steps\": [ { \"at\": 0, \"do\": \"\\u001b[2Jfly\" } ] }");

        MonitorProcess title = MonitorProcess.Run(null, "--scenario", named);
        MonitorProcess refusal = MonitorProcess.Run(null, "--scenario", bad);

        Assert.StartsWith("Scenario \"\\u001b[31mred\"", title.Output);
        Assert.Contains("unknown step '\\u001b[2Jfly'", Assert.Single(refusal.ErrorLines));
        Assert.DoesNotContain('\u001b', title.Output + refusal.Error);
    }

    // A failure the component contained while it set a new pen up: its own row, and
    // the pen of the step; later events are still put to the right pens.
    [Theory]
    [InlineData("QEL_PenId")]
    [InlineData("QEL_RegisterNotification")]
    public void ContainedFailureOfAPensSetUpIsARowOfItsOwn(string function)
    {
        string scenario = Fixture($$"""
            {
              "pens": [ { "name": "a" }, { "name": "b" } ],
              "steps": [
                { "at": 0, "do": "failNext", "function": "{{function}}", "code": -9 },
                { "at": 0, "do": "add", "pen": "a" },
                { "at": 0, "do": "add", "pen": "b" }
              ]
            }
            """);

        MonitorProcess run = MonitorProcess.Run(null, "--scenario", scenario);

        Assert.True(run.ExitCode == 0, run.Error);
        Assert.Matches(@"! contained failure\s+a\s+\|.* \(QelError\.Device, code -9\)\. \(handling a pen or manager event\)\n", run.Folded);
        Assert.Equal([("new pen", "b", "00c0ffee00000002")], run.EventRows());
        Assert.Contains("; 1 failure contained by the component;", run.LastLine);
        Assert.EndsWith("library handles left open: 0", run.LastLine);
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
    public void VersionNamesTheComponentsPackageVersion()
    {
        MonitorProcess run = MonitorProcess.Run(null, "--version");

        Assert.Equal(0, run.ExitCode);
        // The version the package was made with, as its assembly records it; not the
        // assembly version, whose build and revision numbers are generated.
        string package = typeof(PenManager).Assembly.GetCustomAttribute<AssemblyInformationalVersionAttribute>()!.InformationalVersion.Split('+')[0];
        Assert.Matches(@"^\d+\.\d+\.\d+", package);
        Assert.EndsWith($", QelcoreNet {package}", run.Output.TrimEnd());
    }

    [Fact]
    public void HelpGivesTheExitCodesThePromptsCommandsAndTheScenarioFormatWithinEightyColumns()
    {
        MonitorProcess run = MonitorProcess.Run(null, "--help");

        Assert.Equal(0, run.ExitCode);
        Assert.All(new[] { "  74 ", "  130, 143 ", "  poweroff [NAME] DELAY ", "  write NAME [BYTES] ", "  quit ", "samples/PenMonitor/README.md" },
            text => Assert.Contains(text, run.Output));
        // Every kind of step, with its fields, on a line of its own or shared, never broken.
        Assert.All(ScenarioReader.StepForms(), form => Assert.Contains(form, run.Output));
        Assert.All(run.Output.Split('\n'), line => Assert.True(line.TrimEnd().Length <= 80, line));
    }

    [Fact]
    public void TextAboveTheTableIsWrappedToEightyColumnsWhenTheWidthIsNotKnown()
    {
        MonitorProcess run = scenarios.BuiltIn;

        string[] lines = run.Output.Split('\n');
        string[] above = lines[..Array.FindIndex(lines, line => line.TrimStart().StartsWith("time ", StringComparison.Ordinal))];
        Assert.All(above, line => Assert.True(line.Length <= 80, line));
        // Wrapped, not cut: every word of the legend is there, in order.
        Assert.Contains(StatusTable.Legend, string.Join(" ", above));
    }

    // The built-in scenario, every shipped example, and a prompt session with names that
    // fill their column and a refusal that lists ten of them.
    [Fact]
    public void EveryLineOfARedirectedRunFitsEightyColumns()
    {
        string adds = string.Concat(Enumerable.Range(1, 11).Select(i => $"add pen-{i:00}-abcde\n"));
        MonitorProcess prompt = MonitorProcess.Run(adds + "battery pen-01-abcde 255\nremove nobody\npoweroff 65535\nstatus\nquit\n", "--interactive");

        Assert.True(prompt.ExitCode == 0, prompt.Error);
        Assert.Contains("? no pen 'nobody' is there (pens: pen-01-abcde, pen-02-abcde,", prompt.Output);
        Assert.Equal(11, prompt.LastStatus().Length);
        foreach (MonitorProcess run in new[] { scenarios.BuiltIn, prompt }.Concat(ScenarioRuns.ShippedExamples().Select(scenarios.Example)))
        {
            Assert.EndsWith("library handles left open: 0", run.LastLine);
            Assert.All(run.Output.Split('\n'), line => Assert.True(line.Length <= 80, $"{line.Length}: {line}"));
        }
    }

    [Fact]
    public void HelpListsTheOptions()
    {
        MonitorProcess run = MonitorProcess.Run(null, "--help");

        Assert.Equal(0, run.ExitCode);
        Assert.All(new[] { "--scenario <FILE>", "--interactive", "--version", "--help" }, o => Assert.Contains(o, run.Output));
    }
}
