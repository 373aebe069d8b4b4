using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Text.RegularExpressions;
using Xunit;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>A session in this process: what its rows say, and how it ends when its output fails.</summary>
public sealed class SessionTests : SimulatedLibraryCheck
{
    private static Scenario Parse(string json) => ScenarioReader.Parse(Encoding.UTF8.GetBytes(json), "x.json");

    // Fails every write from its n-th line on, as a disk that fills up does.
    private sealed class FillingWriter(int failFromLine) : StringWriter
    {
        private int m_lines;

        public override void WriteLine(string? value)
        {
            if (++m_lines >= failFromLine)
            {
                throw new IOException("No space left on device");
            }
            base.WriteLine(value);
        }
    }

    [Theory]
    [InlineData(7)] // the row of the step
    [InlineData(8)] // the row of the event, written inside the component's dispatch
    public void OutputThatFailsMidRunEndsItWithTheComponentDisposed(int failFromLine)
    {
        Scenario scenario = Parse("""
            { "pens": [ { "name": "a" } ], "duration": 5,
              "steps": [ { "at": 0, "do": "add", "pen": "a" }, { "at": 0, "do": "set", "pen": "a", "values": { "Temperature": 30 } } ] }
            """);
        var written = new FillingWriter(failFromLine);
        // Wide enough for each note above the table to take one line, as the line numbers count.
        var table = new StatusTable(new GuardedWriter(written, throwOnFailure: true), ascii: true, width: 1000);

        var lost = Assert.Throws<OutputLostException>(() => ScenarioPlayer.Play(scenario, table, StopRequest.Manual()));

        Assert.Equal("No space left on device", lost.Message);
        Assert.NotNull(lost.Summary);
        Assert.StartsWith("Summary: ", lost.Summary);
        Assert.EndsWith("library handles left open: 0", lost.Summary);
        // Nothing after the failure: neither the later rows nor the summary.
        Assert.Equal(failFromLine - 1, written.ToString().Count(c => c == '\n'));
    }

    // Whatever the kind of the step whose call of the component fails, its row says so
    // before the failure ends the run, and the summary counts it with the others.
    [Theory]
    [InlineData("QEL_PenGetBatteryRemainingCapacity", """{ "at": 0.3, "do": "status" }""", "pen 1 of 1")]
    [InlineData("QEL_PenGetBatteryRemainingCapacity", """{ "at": 0.3, "do": "set", "pen": "a", "values": { "Temperature": 30 } }""",
        "set Temperature 30")]
    [InlineData("QEL_PenSetAutoPowerOffDelay", """{ "at": 0.3, "do": "setPowerOff", "pen": "a", "delay": 5 }""", "> set power-off 5")]
    [InlineData("QEL_PenWrite", """{ "at": 0.3, "do": "write", "pen": "a" }""", "> write 64 B")]
    public void FailingCallOfAnyStepHasItsRowAndIsCounted(string function, string step, string what)
    {
        Scenario scenario = Parse($$"""
            { "pens": [ { "name": "a", "present": true } ],
              "steps": [ { "at": 0.2, "do": "failNext", "function": "{{function}}", "code": -9 }, {{step}} ] }
            """);
        var written = new StringWriter();

        var failure = Assert.Throws<QelException>(() => ScenarioPlayer.Play(scenario, new StatusTable(written, ascii: true), StopRequest.Manual()));

        Assert.Equal(-9, failure.Code);
        string[] lines = [.. PrintedTable.Fold(written.ToString()).Select(line => line.Trim()).Where(line => line.Length > 0)];
        // The library's message: the function, the pen and the named code.
        Assert.Matches($@"^\d+\.\d\ds\s+{Regex.Escape(what)}\s+a\s+\| \(the call failed\)  {function} failed for pen [0-9a-f]{{16}}: .+ \(QelError\.Device, code -9\)\.$",
            lines[^2]);
        Assert.Contains("2 steps in", lines[^1]);
        Assert.EndsWith("library handles left open: 0", lines[^1]);
    }

    [Fact]
    public void BatteryOverAHundredPercentIsShownAsThePenReportsItAndSaidToBe()
    {
        var input = new StringReader("add a 200\nbattery a 255\nbattery a 100\nquit\n");
        var written = new StringWriter();

        new InteractiveSession(input, written, new StatusTable(written, ascii: true), echoInput: false, StopRequest.Manual()).Run();

        string[] rows = [.. PrintedTable.Fold(written.ToString()).Where(line => line.Contains(" add ", StringComparison.Ordinal)
            || line.Contains(" set battery ", StringComparison.Ordinal))];
        Assert.Equal(3, rows.Length);
        Assert.EndsWith("| (not announced yet)  over 100 %: shown as the pen reports it", rows[0]);
        Assert.Matches(@"set battery 255 .* 255%  .*  over 100 %: shown as the pen reports it$", rows[1]);
        Assert.Matches(@"set battery 100 .* 100%  .*\d$", rows[2]);
    }

    [Fact]
    public void HandlerExceptionTheComponentContainedIsARowOfItsOwn()
    {
        var written = new StringWriter();
        var table = new StatusTable(written, ascii: true);
        PenSpec pen = Parse("""{ "pens": [ { "name": "a" } ] }""").Pens[0];
        using (var session = new MonitorSession(table, [pen], StopRequest.Manual()))
        {
            // A second handler that throws, combined after the monitor's own.
            session.Manager.PenAdded += (_, _) => throw new InvalidOperationException("the handler failed");

            session.Execute(new Step(TimeSpan.Zero, StepKind.Add, "test") { Pen = pen.Name });
            session.Finish();
        }

        string[] lines = [.. PrintedTable.Fold(written.ToString()).Where(line => line.Length > 0)];
        Assert.Matches(@"^\s+\d+\.\d\ds  add\s+a\s+\|", lines[0]);
        Assert.Matches(@"^\s+\d+\.\d\ds  \* new pen\s+a\s+\| 00c0ffee00000001", lines[1]);
        Assert.Matches(@"^\s+\d+\.\d\ds  ! contained failure\s+a\s+\| 00c0ffee00000001 .*  InvalidOperationException: the handler failed$", lines[2]);
        Assert.Contains("1 step in", lines[^1]);
        Assert.Contains("; 1 failure contained by the component;", lines[^1]);
    }

    [Fact]
    public void PowerOffGoesToTheChosenPenAndEventsArriveWhileItSettles()
    {
        var written = new StringWriter();
        var table = new StatusTable(written, ascii: true);
        PenSpec[] pens = [.. Parse("""{ "pens": [ { "name": "a", "present": true }, { "name": "b", "present": true } ] }""").Pens];
        using (var session = new MonitorSession(table, pens, StopRequest.Manual()))
        {
            QelPen[] tracked = [.. session.Manager.Pens];
            Assert.Equal(["a", "b"], tracked.Select(p => p.Name));
            // Announced by the library, not yet dispatched: only the wait for the delay to settle can dispatch it.
            Simulation.SimulatedPen.Add(0x77, "late");
            Simulation.SimulatedLibrary.WaitIdle();

            session.Execute(new Step(TimeSpan.Zero, StepKind.SetPowerOff, "test") { Pen = "b", Delay = 4321 });

            Assert.Equal([600, 4321], tracked.Select(p => (int)p.AutoPowerOffDelay));
            Assert.Equal(["a", "b", "late"], session.Manager.Pens.Select(p => p.Name));
            session.Finish();
        }

        string[] lines = [.. PrintedTable.Fold(written.ToString()).Where(line => line.Length > 0)];
        int late = Array.FindIndex(lines, line => line.Contains("* new pen             late", StringComparison.Ordinal));
        int set = Array.FindIndex(lines, line => line.Contains("> set power-off 4321  b ", StringComparison.Ordinal));
        Assert.InRange(late, 0, set - 1);
        Assert.EndsWith(" 4321  read back 4321", lines[set]);
        Assert.Contains("power-off delay of b set to 4321, read back 4321; library handles left open: 0", lines[^1]);
    }

    // A whole run in this process at the width of a log file and at a wider one: every
    // value as wide as it gets, notes of every length, a word longer than any line.
    [Fact]
    public void WholeRunFitsEachWidthAndSaysTheSameAtEach()
    {
        Scenario scenario = Parse($$"""
            { "name": "full columns", "description": "A word longer than any line: {{new string('x', 150)}}", "duration": 0,
              "pens": [
                { "name": "twelve-chars", "present": true, "values": { "BatteryRemainingCapacity": 255, "BatteryLevel": 65535,
                  "FreeStrokesMemory": 4294967295, "UsedStrokesMemory": 4294967295, "AutoPowerOffDelay": 65535 } },
                { "name": "b" } ],
              "steps": [
                { "at": 0, "do": "set", "pen": "twelve-chars", "values": { "BatteryRemainingCapacity": 200, "Temperature": 30 } },
                { "at": 0, "do": "failNext", "function": "QEL_PenId", "code": -2147483648 },
                { "at": 0, "do": "add", "pen": "b" },
                { "at": 0, "do": "disconnect", "pen": "twelve-chars" },
                { "at": 0, "do": "setPowerOff", "pen": "twelve-chars", "delay": 1 },
                { "at": 0, "do": "write", "pen": "b", "size": 1048576 },
                { "at": 0, "do": "status" }
              ] }
            """);
        var printed = new Dictionary<int, string>();

        foreach (int width in new[] { StatusTable.DefaultWidth, 140 })
        {
            var written = new StringWriter();
            ScenarioPlayer.Play(scenario, new StatusTable(written, ascii: true, width), StopRequest.Manual());
            printed[width] = written.ToString();
        }

        foreach ((int width, string text) in printed)
        {
            string[] lines = text.Split(Environment.NewLine);
            Assert.All(lines, line => Assert.True(line.Length <= width, $"{line.Length} > {width}: {line}"));
            // Cut across lines, not lost.
            Assert.Contains(new string('x', 150), string.Concat(lines));
            Assert.EndsWith("library handles left open: 0", PrintedTable.Fold(text.TrimEnd())[^1]);
        }
        // At 80 columns the pens' status goes under each row; at 140 it stays on the row.
        Assert.Contains("\n           | 00c0ffee00000001 yes  200%  65535 4294967295 4294967295 65535\n", printed[80]);
        Assert.DoesNotContain(printed[140].Split(Environment.NewLine), line => line.StartsWith("           | ", StringComparison.Ordinal));
        // Read back, both say the same, row for row; only the times may differ.
        string[] rows = [.. PrintedTable.Fold(printed[140]).Where(PrintedTable.IsRow).Select(row => row[9..])];
        Assert.Equal(11, rows.Length);
        Assert.Equal(rows, PrintedTable.Fold(printed[80]).Where(PrintedTable.IsRow).Select(row => row[9..]));
    }

    // The header, then rows with the longest value of every column.
    private static void LongestValues(StatusTable table)
    {
        string longestName = new('n', PenValues.MaxNameLength);
        table.Header();
        table.Row(TimeSpan.Zero, "add", "a", new PenStatus("0000000000000001", true, 0, 0, 0, 0, 0));
        table.Row(TimeSpan.FromSeconds(3600.5), "pen error -2147483648", longestName,
            new PenStatus("ffffffffffffffff", true, byte.MaxValue, ushort.MaxValue, uint.MaxValue, uint.MaxValue, ushort.MaxValue, Charging: true),
            "note");
        table.Row(TimeSpan.FromSeconds(99999), $"{StatusTable.CallMark}set power-off 65535", longestName,
            new PenStatus("ffffffffffffffff", false, 0, 0, 0, 0, 0));
        // A name longer than the column, as a real pen's may be, is cut.
        table.Row(TimeSpan.Zero, "add", longestName + "-and-more", new PenStatus("0000000000000002", true, 1, 1, 1, 1, 1));
    }

    [Fact]
    public void ColumnsStayInLineForTheLongestValues()
    {
        var written = new StringWriter();
        // Wide enough for every row to be one line, its note included.
        LongestValues(new StatusTable(written, ascii: true, width: StatusTable.OneLineWidth + "  note".Length));

        string[] lines = written.ToString().Split(Environment.NewLine, StringSplitOptions.RemoveEmptyEntries);
        Assert.Single(lines.Select(line => line.IndexOf('|') is var bar and >= 0 ? bar : line.IndexOf('+')).Distinct());
        // The status columns end where the header's do.
        Assert.Equal(lines[0].Length, lines[2].Length);
        Assert.Equal(lines[0].Length, lines[3].Length - "  note".Length);
        Assert.Equal(lines[0].Length, lines[5].Length);
        Assert.Contains(" no   (not connected", lines[4]);
        Assert.True(StatusTable.WhatWidth >= $"{StatusTable.ContainedMark}contained failure".Length);
    }

    // Narrower than a one-line row, each row is two lines, its note wrapped after the pen; at
    // a one-line width, a note that does not fit goes under the row. Below the narrowest
    // width the rows keep that one.
    [Theory]
    [InlineData(40)]
    [InlineData(StatusTable.NarrowestWidth)]
    [InlineData(80)]
    [InlineData(StatusTable.OneLineWidth - 1)]
    [InlineData(StatusTable.OneLineWidth)]
    [InlineData(140)]
    public void EveryRowFitsTheWidthAndSaysWhatItsOneLineFormSays(int width)
    {
        var fitted = new StringWriter();
        var oneLine = new StringWriter();
        foreach ((StringWriter written, int columns) in new[] { (fitted, width), (oneLine, 1000) })
        {
            var table = new StatusTable(written, ascii: true, columns);
            LongestValues(table);
            table.Row(TimeSpan.Zero, "disconnect", "a", new PenStatus("0000000000000001", true, 0, 0, 0, 0, 0, Unreachable: "gone (error -4), event pending"));
            table.Row(TimeSpan.Zero, $"{StatusTable.CallMark}status", null, "2 pens tracked, 1 connected", null);
            table.Row(TimeSpan.Zero, "fail next call", null, "", "QEL_PenSetAutoPowerOffDelay will return -2147483648");
            table.Row(TimeSpan.Zero, $"{StatusTable.CallMark}write 64 B", "a", "(the call failed)",
                "QEL_PenWrite failed for pen 0000000000000001: The pen reported a failure (QelError.Device, code -9).");
        }

        string[] lines = fitted.ToString().Split(Environment.NewLine);
        Assert.All(lines, line => Assert.True(line.Length <= Math.Max(width, StatusTable.NarrowestWidth), $"{line.Length}: {line}"));
        // Bars and the cross in one column, and the longest values ending where the header does.
        Assert.Single(lines.Select(line => line.IndexOfAny(['|', '+'])).Where(column => column >= 0).Distinct());
        int end = lines.Single(line => line.EndsWith(" off", StringComparison.Ordinal)).Length;
        Assert.All(lines.Where(line => line.Contains("ffffffffffffffff yes", StringComparison.Ordinal)),
            line => Assert.Equal(end, line.LastIndexOf("65535", StringComparison.Ordinal) + "65535".Length));
        // Read back, every row says what it says on one line, in the same order.
        string[] rows = [.. oneLine.ToString().Split(Environment.NewLine).Where(PrintedTable.IsRow)];
        Assert.Equal(8, rows.Length);
        Assert.Equal(rows, PrintedTable.Fold(fitted.ToString()).Where(PrintedTable.IsRow));
    }
}
