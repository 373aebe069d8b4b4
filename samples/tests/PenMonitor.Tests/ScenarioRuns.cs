using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading.Tasks;

// Started before the first test of the assembly, so that the other tests run meanwhile.
[assembly: Xunit.AssemblyFixture(typeof(Tavrex.Pen.Samples.PenMonitor.Tests.ScenarioRuns))]

namespace Tavrex.Pen.Samples.PenMonitor.Tests;

/// <summary>
/// The runs that last as long as their scenarios: the built-in one and every shipped
/// example, six to ten seconds each. They start together, each in its own process
/// with its own simulated library, before the first test, and each is read by every
/// test that needs it: the other tests run meanwhile, and none waits for a scenario
/// that another has already waited for.
/// </summary>
public sealed class ScenarioRuns : IDisposable
{
    private readonly Task<MonitorProcess> m_builtIn = Task.Run(() => MonitorProcess.Run(null));
    private readonly Dictionary<string, Task<MonitorProcess>> m_examples = ShippedExamples()
        .ToDictionary(file => file, file => Task.Run(() => MonitorProcess.Run(null, "--scenario", Path.Combine("scenarios", file))));

    /// <summary>The file names of the scenarios shipped beside the monitor.</summary>
    public static IEnumerable<string> ShippedExamples() =>
        Directory.GetFiles(Path.Combine(MonitorProcess.Folder, "scenarios"), "*.json").Select(path => Path.GetFileName(path));

    /// <summary>The monitor run without arguments, once it has ended.</summary>
    internal MonitorProcess BuiltIn => m_builtIn.GetAwaiter().GetResult();

    /// <summary>The monitor run on a shipped example, once it has ended.</summary>
    internal MonitorProcess Example(string file) => m_examples[file].GetAwaiter().GetResult();

    // Also when the tests that read them were filtered out: no monitor outlives the test run.
    public void Dispose() => Task.WaitAll([m_builtIn, .. m_examples.Values]);
}
