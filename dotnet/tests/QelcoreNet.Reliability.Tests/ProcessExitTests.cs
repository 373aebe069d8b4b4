using System;
using System.Diagnostics;
using System.IO;
using System.Threading;
using Xunit;

namespace Tavrex.Pen.Reliability.Tests;

/// <summary>
/// A process that ends while background threads still create and dispose instances, with
/// releases handed to their creating threads and not yet dispatched: it exits as it was asked to.
/// </summary>
public sealed class ProcessExitTests
{
    private const int Runs = 5;

    [Fact]
    public void ProcessEndingWhileThreadsCreateAndDisposeInstancesExitsCleanly()
    {
        for (int run = 0; run < Runs; run++)
        {
            (int exitCode, string errors) = RunProcess();
            Assert.True(exitCode == 0, $"run {run} exited with {exitCode}: {errors}");
        }
    }

    // This test program again, with this assembly as its startup hook, which plays the process
    // before the program's entry point could run a test.
    private static (int ExitCode, string Errors) RunProcess()
    {
        string program = Environment.ProcessPath ?? throw new InvalidOperationException("no process path");
        string assembly = typeof(ProcessExitTests).Assembly.Location;
        var start = new ProcessStartInfo(program) { RedirectStandardError = true, RedirectStandardOutput = true };
        // Under the SDK's host the test program is the assembly that it runs.
        if (Path.GetFileNameWithoutExtension(program) == "dotnet")
        {
            start.ArgumentList.Add(assembly);
        }
        start.Environment["DOTNET_STARTUP_HOOKS"] = assembly;
        using Process process = Process.Start(start) ?? throw new InvalidOperationException("not started");
        _ = process.StandardOutput.ReadToEndAsync();
        string errors = process.StandardError.ReadToEnd();
        Assert.True(process.WaitForExit(TimeSpan.FromMinutes(2)), "the process did not end");
        return (process.ExitCode, errors);
    }
}

/// <summary>The process that <see cref="ProcessExitTests"/> runs.</summary>
internal static class ExitWhileReleasing
{
    private const int Threads = 4;
    private const int HandedOverAtOnce = 16;

    /// <summary>Starts the threads, lets them run a moment, and ends the process with 0.</summary>
    internal static void Run()
    {
        using var running = new CountdownEvent(Threads);
        for (int i = 0; i < Threads; i++)
        {
            new Thread(() => CreateAndHandOverForEver(running)) { IsBackground = true }.Start();
        }
        running.Wait();
        Thread.Sleep(50);
        Environment.Exit(0);
    }

    private static void CreateAndHandOverForEver(CountdownEvent running)
    {
        running.Signal();
        for (int handedOver = 1; ; handedOver++)
        {
            var instance = new QelNet();
            var releaser = new Thread(instance.Dispose) { IsBackground = true };
            releaser.Start();
            releaser.Join();
            if (handedOver % HandedOverAtOnce == 0)
            {
                MessageLoop.DispatchPending();
            }
        }
    }
}
