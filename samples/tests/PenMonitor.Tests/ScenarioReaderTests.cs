using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using Tavrex.Pen.Simulation;
using Xunit;

// The simulated library is one per process: tests take turns.
[assembly: Xunit.v3.Parallelization(Mode = Xunit.Sdk.ParallelMode.None)]

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

public sealed class ScenarioReaderTests : SimulatedLibraryCheck
{
    private static Scenario Parse(string json) => ScenarioReader.Parse(Encoding.UTF8.GetBytes(json), "x.json");

    private static string ErrorOf(string json) => Assert.Throws<InputException>(() => Parse(json)).Message;

    [Fact]
    public void ValidFileGivesPensAndStepsInTimeOrder()
    {
        Scenario scenario = Parse("""
            {
              // comments and trailing commas are allowed
              "name": "small",
              "pens": [
                { "name": "a", "id": "0x00000000000000ff", "present": true, "values": { "BatteryRemainingCapacity": 40 } },
                { "name": "b", "connected": false },
              ],
              "steps": [
                { "at": 2, "do": "setPowerOff", "delay": 65535 },
                { "at": 1, "do": "add", "pen": "b" },
                { "at": 1, "do": "rawData", "pen": "b" },
                { "at": 1.5, "do": "set", "pen": "a", "values": { "UsedStrokesMemory": 10, "FreeStrokesMemory": 20 } },
              ]
            }
            """);

        Assert.Equal("small", scenario.Name);
        Assert.Equal("x.json", scenario.Source);
        Assert.Collection(scenario.Pens,
            a =>
            {
                Assert.Equal(("a", 0xFFUL, true, true), (a.Name, a.Id, a.Connected, a.Present));
                Assert.Equal([new PenValue("BatteryRemainingCapacity", 40)], a.Values);
            },
            b => Assert.Equal(("b", ScenarioReader.DefaultId(1), false, false), (b.Name, b.Id, b.Connected, b.Present)));
        // Sorted by time; steps due together keep the order they were written in.
        Assert.Equal([StepKind.Add, StepKind.RawData, StepKind.Set, StepKind.SetPowerOff], scenario.Steps.Select(s => s.Kind));
        Assert.Equal(64, scenario.Steps[1].Size);
        Assert.Equal([new PenValue("UsedStrokesMemory", 10), new PenValue("FreeStrokesMemory", 20)], scenario.Steps[2].Values);
        // The component takes the delay's 16 bits, which the step holds as the pen does.
        Assert.Equal(65535, scenario.Steps[3].Delay);
        Assert.Equal(TimeSpan.FromSeconds(3), scenario.Duration);
        Assert.StartsWith("x.json:10: steps[1]", scenario.Steps[0].Where);
    }

    [Fact]
    public void BuiltInScenarioIsValidAndPassesTheLibraryCheck()
    {
        Scenario scenario = ScenarioReader.ReadBuiltIn();

        PenSimulation.CheckAgainstLibrary(scenario);
        Assert.Equal(ScenarioReader.BuiltInSource, scenario.Source);
        Assert.Equal(2, scenario.Pens.Count);
        Assert.Contains(scenario.Steps, s => s.Kind == StepKind.SetPowerOff);
    }

    [Theory]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1 \"do\": \"add\" }\n ]\n}", "x.json:3:13: invalid JSON", "is invalid after a value")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1,\n    \"do\": \"fly\" }\n ]\n}", "x.json:4: steps[0].do: ", "unknown step 'fly' (known: add, remove")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"a\", \"colour\": 1 }\n ]\n}", "x.json:3:", "pens[0].colour: unknown field 'colour'")]
    [InlineData("{\n \"steps\": [\n  { \"at\": \"soon\", \"do\": \"add\" }\n ]\n}", "x.json:3:", "steps[0].at: expected a number")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\", \"id\": 7 } ]\n}", "x.json:2:", "pens[0].id: expected a string")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1 }\n ]\n}", "x.json:3: steps[0]: ", "missing field 'do'")]
    [InlineData("{\n \"steps\": [\n  { \"do\": \"setPowerOff\", \"delay\": 1 }\n ]\n}", "x.json:3: steps[0]: ", "missing field 'at'")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"disconnect\" }\n ]\n}", "x.json:3: steps[0]: ", "a 'disconnect' step needs field 'pen'")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"status\",\n    \"pen\": \"a\" }\n ]\n}", "x.json:5: steps[0].pen: ", "a 'status' step takes no field 'pen'")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"setPowerOff\",\n    \"delay\": 5, \"code\": 1 }\n ]\n}", "x.json:4: steps[0].code: ", "a 'setPowerOff' step takes no field 'code'")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"setPowerOff\",\n    \"pen\": \"a\", \"delay\": 5 }\n ]\n}", "x.json:4: steps[0]: ", "pen 'a' is not there at 1 s")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"add\",\n    \"pen\": \"gamma\" }\n ]\n}", "x.json:5: steps[0].pen: ", "no pen named 'gamma' (pens: a)")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"disconnect\", \"pen\": \"a\" }\n ]\n}", "x.json:4: steps[0]: ", "pen 'a' is not there at 1 s")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\", \"present\": true } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"add\", \"pen\": \"a\" }\n ]\n}", "x.json:4: steps[0]: ", "pen 'a' is already there")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [\n  { \"at\": 1, \"do\": \"add\", \"pen\": \"a\" },\n  { \"at\": 2, \"do\": \"remove\", \"pen\": \"a\" },\n  { \"at\": 3, \"do\": \"rawData\", \"pen\": \"a\" }\n ]\n}", "x.json:6: steps[2]: ", "pen 'a' is not there at 3 s")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"a\" },\n  { \"name\": \"a\" }\n ]\n}", "x.json:4: pens[1].name: ", "a second pen named 'a'")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"a b\" }\n ]\n}", "x.json:3: pens[0].name: ", "'a b' is not a pen name")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"a\", \"id\": \"xyz\" }\n ]\n}", "x.json:3: pens[0].id: ", "'xyz' is not an identifier")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"a\", \"id\": \"0x5\" },\n  { \"name\": \"b\", \"id\": \"5\" }\n ]\n}", "x.json:4: pens[1].id: ", "the identifier of pen 'a' too")]
    [InlineData("{\n \"steps\": [\n  { \"at\": -1, \"do\": \"setPowerOff\", \"delay\": 1 }\n ]\n}", "x.json:3: steps[0].at: ", "-1 is not a time")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"setPowerOff\", \"delay\": 70000 }\n ]\n}", "x.json:3: steps[0].delay: ", "70000 is not a power-off delay (-32768 to 65535")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"setPowerOff\", \"delay\": -40000 }\n ]\n}", "x.json:3: steps[0].delay: ", "-40000 is not a power-off delay (-32768 to 65535")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"setPowerOff\", \"delay\": \"soon\" }\n ]\n}", "x.json:3: steps[0].delay: ", "expected a whole number from -32768 to 65535")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\",\n  \"values\": { \"AutoPowerOffDelay\": 70000 } } ]\n}", "x.json:3: pens[0].values.AutoPowerOffDelay: ", "70000 is not a value of AutoPowerOffDelay (0 to 65535, 16 bits)")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\", \"present\": true } ],\n \"steps\": [ { \"at\": 1, \"do\": \"set\", \"pen\": \"a\",\n   \"values\": { \"BatteryRemainingCapacity\": 260 } } ]\n}", "x.json:4: steps[0].values.BatteryRemainingCapacity: ", "260 is not a value of BatteryRemainingCapacity (0 to 255, 8 bits)")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\",\n  \"values\": { \"UsedStrokesMemory\": -1 } } ]\n}", "x.json:3: pens[0].values.UsedStrokesMemory: ", "-1 is not a value of UsedStrokesMemory (0 to 4294967295, 32 bits)")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\",\n  \"values\": { \"Temperature\": \"warm\" } } ]\n}", "x.json:3: pens[0].values.Temperature: ", "expected a whole number from 0 to 255")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\",\n  \"values\": [1, 2] } ]\n}", "x.json:3: pens[0].values: ", "expected an object of value names to numbers")]
    // The line of the value's name, not of the step that holds it; and the names there are.
    [InlineData("{\n \"pens\": [ { \"name\": \"a\" } ],\n \"steps\": [ { \"at\": 0, \"do\": \"add\", \"pen\": \"a\" },\n  { \"at\": 1, \"do\": \"set\", \"pen\": \"a\", \"values\": {\n    \"Colour\": 2 } } ]\n}", "x.json:5: steps[1].values.Colour: ", "a simulated pen has no value 'Colour' (values: Connection, TotalMemory,")]
    [InlineData("{\n \"duration\": 1e308\n}", "x.json:2: duration: ", "1E+308 is not a time from 0 to 3600 seconds")]
    [InlineData("{\n \"name\": \"a\",\n \"name\": \"b\"\n}", "x.json:3:", "'name' given twice in one object")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\",\n  \"values\": { \"Temperature\": 1, \"Temperature\": 2 } } ]\n}", "x.json:3:", "'Temperature' given twice in one object")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"add\" }\n ]\n}", "x.json:3: steps[0]: ", "an 'add' step needs field 'pen'")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"write\", \"size\": 1 }\n ]\n}", "x.json:3: steps[0]: ", "a 'write' step needs field 'pen'")]
    [InlineData("{\n \"pens\": [ { \"name\": \"a\", \"present\": true } ],\n \"steps\": [ { \"at\": 1, \"do\": \"write\", \"pen\": \"a\",\n   \"size\": 1048577 } ]\n}", "x.json:4: steps[0].size: ", "1048577 is not a size from 0 to 1048576 bytes")]
    [InlineData("{\n \"pens\": [\n  { \"name\": \"thirteen-char\" }\n ]\n}", "x.json:3: pens[0].name: ", "'thirteen-char' is not a pen name (1 to 12 letters, digits, '-' and '_')")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1, \"do\": \"failNext\", \"function\": \"QEL_PenName\", \"code\": 3 }\n ]\n}", "x.json:3: steps[0].code: ", "3 is not an error code")]
    [InlineData("{\n \"duration\": 1,\n \"steps\": [ { \"at\": 2, \"do\": \"setPowerOff\", \"delay\": 1 } ]\n}", "x.json:2: duration: ", "1 s ends before the last step at 2 s")]
    [InlineData("null", "x.json: ", "the scenario is empty")]
    [InlineData("", "x.json: ", "the file is empty; a scenario is one JSON object")]
    [InlineData(" \r\n ", "x.json: ", "the file is empty; a scenario is one JSON object")]
    // Cut short: the line of the innermost object or array left open, and what would close them all.
    [InlineData("{\n \"steps\": [\n  { \"at\": 1,\n", "x.json:3: invalid JSON: ",
        "the file ended inside an object that starts on this line (missing '}]}')")]
    [InlineData("{\n \"steps\": [\n  { \"at\": 1 }\n", "x.json:2: invalid JSON: ",
        "the file ended inside an array that starts on this line (missing ']}')")]
    [InlineData("{\n \"name\": \"Two p", "x.json:1: invalid JSON: ",
        "the file ended inside a string in an object that starts on this line (missing '}')")]
    [InlineData("{\n \"name\"", "x.json:1: invalid JSON: ", "the file ended inside an object that starts on this line (missing '}')")]
    public void BadScenarioNamesFileLineAndField(string json, string prefix, string problem)
    {
        string message = ErrorOf(json);

        Assert.StartsWith(prefix, message);
        Assert.Contains(problem, message);
        Assert.DoesNotContain('\n', message);
    }

    [Fact]
    public void FunctionsTheSimulatedLibraryDoesNotKnowAreRefusedBeforeTheRun()
    {
        Scenario scenario = Parse("{\"steps\": [ { \"at\": 1, \"do\": \"failNext\", \"function\": \"QEL_Fly\", \"code\": -9 } ]}");

        string message = Assert.Throws<InputException>(() => PenSimulation.CheckAgainstLibrary(scenario)).Message;

        Assert.StartsWith("x.json:1: steps[0].function: ", message);
        Assert.Contains("the library has no function 'QEL_Fly'", message);
        // Not the library's own text for a refused argument, which says nothing of names.
        Assert.DoesNotContain(new QelException((int)QelError.InvalidArgument).Message, message);
        Assert.Equal(0u, SimulatedLibrary.PenCount);
    }

    [Fact]
    public void EveryValueNameHasItsWidthInTheSimulatedLibrary()
    {
        SimulatedLibrary.Reset();
        SimulatedPen pen = SimulatedPen.Add(1);
        var wrong = new List<string>();
        foreach ((string name, int bits) in PenValues.Bits)
        {
            ulong max = PenValues.Max(name);
            pen[name] = max;
            ulong kept = pen[name];
            // One more than the largest value wraps to 0 in a value of that width.
            ulong wrapped = 0;
            if (bits < 64)
            {
                pen[name] = max + 1;
                wrapped = pen[name];
            }
            if (kept != max || wrapped != 0)
            {
                wrong.Add($"{name} ({bits} bits): {max} reads back as {kept}, {max + 1} as {wrapped}");
            }
        }
        SimulatedLibrary.Reset();

        Assert.True(PenValues.Bits.Count > 250, $"{PenValues.Bits.Count} names");
        Assert.Empty(wrong);
    }

    public enum Unreadable { Missing, Folder, EmptyPath }

    [Theory]
    [InlineData(Unreadable.Missing, "cannot read scenario file '{0}': Could not find")]
    [InlineData(Unreadable.Folder, "cannot read scenario file '{0}': it is a folder")]
    [InlineData(Unreadable.EmptyPath, "--scenario needs a file name, not an empty one")]
    public void UnreadableFileIsOneClearLine(Unreadable kind, string expected)
    {
        string folder = Path.GetTempPath();
        string path = kind switch
        {
            Unreadable.Missing => Path.Combine(folder, Guid.NewGuid().ToString("N"), "none.json"),
            Unreadable.Folder => folder,
            _ => "",
        };

        string message = Assert.Throws<InputException>(() => ScenarioReader.ReadFile(path)).Message;

        Assert.StartsWith(string.Format(System.Globalization.CultureInfo.InvariantCulture, expected, path), message);
        Assert.DoesNotContain('\n', message);
    }
}
