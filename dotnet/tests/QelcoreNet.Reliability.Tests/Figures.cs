using System;
using System.IO;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// Figures of a run: to the test's output, and appended to the file named by
/// QEL_RELIABILITY_FIGURES when it is set, so that a script can print them
/// without the runner's verbosity.
/// </summary>
internal static class Figures
{
    internal static void Report(ITestOutputHelper output, string line)
    {
        output.WriteLine(line);
        string? file = Environment.GetEnvironmentVariable("QEL_RELIABILITY_FIGURES");
        if (!string.IsNullOrEmpty(file))
        {
            File.AppendAllText(file, line + Environment.NewLine);
        }
    }

    internal static int FromEnvironment(string name, int fallback) =>
        int.TryParse(Environment.GetEnvironmentVariable(name), out int value) && value > 0 ? value : fallback;
}
