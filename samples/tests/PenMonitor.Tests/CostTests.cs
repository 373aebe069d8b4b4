using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Text;
using Xunit;

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>
/// Costs that grow with the input grow in proportion to it: the time at 4N is
/// measured against the time at N in the same run. A linear cost gives about 4;
/// a quadratic one about 16.
/// </summary>
public sealed class CostTests : SimulatedLibraryCheck
{
    private const int Growth = 4;
    private const double LinearBound = 9;

    public enum BadName { StepPen, LibraryFunction }

    // N pens, every one named by a step, and one bad name at the very end.
    private static byte[] ManyPens(int count, BadName bad)
    {
        var json = new StringBuilder("{ \"pens\": [\n");
        json.AppendJoin(",\n", Enumerable.Range(0, count).Select(i => $"  {{ \"name\": \"p{i}\", \"values\": {{ \"BatteryRemainingCapacity\": {i % 101} }} }}"));
        json.Append("\n], \"steps\": [\n");
        json.AppendJoin(",\n", Enumerable.Range(0, count).Select(i => $"  {{ \"at\": 1, \"do\": \"add\", \"pen\": \"p{i}\" }}"));
        json.Append(bad == BadName.StepPen
            ? ",\n  { \"at\": 2, \"do\": \"remove\", \"pen\": \"nobody\" }\n] }"
            : ",\n  { \"at\": 2, \"do\": \"failNext\", \"function\": \"QEL_Nobody\", \"code\": -9 }\n] }");
        return Encoding.UTF8.GetBytes(json.ToString());
    }

    private static string Reject(byte[] scenario) => Assert.Throws<InputException>(() =>
        PenSimulation.CheckAgainstLibrary(ScenarioReader.Parse(scenario, "many.json"))).Message;

    private static void UnnamedAdds(int count)
    {
        var input = new StringReader(string.Concat(Enumerable.Repeat("add\n", count)) + "quit\n");
        var output = new StringWriter();
        new InteractiveSession(input, output, new StatusTable(output, ascii: true), echoInput: false, StopRequest.Manual()).Run();
        string printed = output.ToString();
        Assert.Contains($"), {count} steps in ", printed);
        Assert.Contains($"pen{count} ", string.Join('\n', PrintedTable.Fold(printed)));
    }

    // The best of three runs, each from a collected heap, so that neither a pause of
    // the machine nor the garbage of an earlier run decides.
    private static double Seconds(Action action)
    {
        double best = double.MaxValue;
        for (int run = 0; run < 3; run++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            var clock = Stopwatch.StartNew();
            action();
            best = Math.Min(best, clock.Elapsed.TotalSeconds);
        }
        return best;
    }

    [Theory]
    [InlineData(BadName.StepPen, "many.json:", "no pen named 'nobody' (pens: p0, p1, p2, p3, p4, p5, p6, p7, p8, p9 and ")]
    [InlineData(BadName.LibraryFunction, "many.json:", "the library has no function 'QEL_Nobody'")]
    public void RejectingAScenarioCostsInProportionToItsPens(BadName bad, string prefix, string problem)
    {
        const int pens = 4000;
        byte[] small = ManyPens(pens, bad), large = ManyPens(pens * Growth, bad);
        Reject(ManyPens(100, bad)); // compiled and warm before anything is timed

        double ratio = Seconds(() => Reject(large)) / Seconds(() => Reject(small));

        string message = Reject(large);
        Assert.StartsWith(prefix, message);
        Assert.Contains(problem, message);
        Assert.True(message.Length < 300, message);
        Assert.True(ratio < LinearBound, $"{Growth} times the pens took {ratio:0.0} times as long");
    }

    [Fact]
    public void UnnamedAddsAtThePromptCostInProportionToTheirNumber()
    {
        const int adds = 250;
        UnnamedAdds(20);

        double ratio = Seconds(() => UnnamedAdds(adds * Growth)) / Seconds(() => UnnamedAdds(adds));

        Assert.True(ratio < LinearBound, $"{Growth} times the adds took {ratio:0.0} times as long");
    }
}
