// A new application that uses the packages as a customer would. With QelNet: let a
// simulated pen arrive, see it connected, dispose. With PenManager: track two pens, read a
// value of each, send one a command and write to the other, see the first disconnect,
// dispose. The pen calls go through imports generated into the packed assembly, some of
// which skip the GC transition, so running them here proves them on the real USER32 too.
// Options first, as an application names where the vendor's library may be: --qelcore-folder
// DIR (QelcoreLibrary.VendorDirectory) and --search-path (QelcoreLibrary.SearchSystemPath).
// With --without-qelcore it then runs where no Qelcore library is to be found, and the
// component must say that the vendor's library is missing and where it looked; with
// --without-native-half, where the component's own native half is missing; with --logged
// after either, a PenManager given a logger is the first to look, and logs the error too.
// The manager logs through the logging abstractions that the package depends on.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

int option = 0;
for (; option < args.Length; option++)
{
    if (args[option] == "--search-path")
    {
        SearchSystemPath();
    }
    else if (args[option] == "--qelcore-folder" && option + 1 < args.Length)
    {
        NameVendorDirectory(args[++option]);
    }
    else
    {
        break;
    }
}
string[] mode = args[option..];

if (mode is ["--without-qelcore" or "--without-native-half", ..])
{
    // One attempt only: under Wine, a second DllNotFoundException in the same process (a
    // PenManager after the QelNet) hangs the runtime.
    string expected = mode[0] == "--without-qelcore"
        ? "The pen-access library Qelcore was not found."
        : "The component's native half QelcoreNative was not found.";
    var missingLog = new RecordingLoggerFactory();
    bool managerFirst = mode is [_, "--logged"];
    try
    {
        if (managerFirst)
        {
            new PenManager(missingLog).Dispose();
        }
        else
        {
            new QelNet().Dispose();
        }
        Console.WriteLine("FAILED: the component started without a library it needs");
        return 1;
    }
    catch (DllNotFoundException e)
    {
        Console.WriteLine(e.Message);
        if (managerFirst && !(missingLog.Entries is [{ EventId: 9 } entry] && entry.Exception == e))
        {
            Console.WriteLine($"FAILED: the manager logged {missingLog.Entries.Count} entries, not the missing library alone");
            return 1;
        }
        if (!e.Message.StartsWith(expected, StringComparison.Ordinal))
        {
            Console.WriteLine("FAILED: not the component's own error");
            return 1;
        }
        if (!e.Message.Contains($"in {Path.TrimEndingDirectorySeparator(AppContext.BaseDirectory)}", StringComparison.Ordinal))
        {
            Console.WriteLine("FAILED: the error does not name the application folder");
            return 1;
        }
        return 0;
    }
}

var failures = new List<string>();
void Check(bool ok, string what)
{
    if (!ok)
    {
        failures.Add(what);
    }
}

SimulatedLibrary.Reset();
SimulatedPen first = SimulatedPen.Add(0xC0FFEE, "Packaged pen");
SimulatedPen second = SimulatedPen.Add(0xBEEF, "Second pen");
first["BatteryLevel"] = 3712;
second["BatteryRangeMax"] = 4200;

var qel = new QelNet();
int announced = 0;
qel.m_onNewPen = () => announced++;
while (MessageLoop.DispatchPending() > 0)
{
}
string penId = "";
long battery = 0, free = 0, used = 0, powerOff = 0;
Check(qel.IsConnected(), "QelNet: no pen connected");
Check(qel.GetFirstConnectedPenParams(ref penId, ref battery, ref free, ref used, ref powerOff),
    "QelNet: the first connected pen's values could not be read");
qel.Dispose();
Check(announced == 2, $"QelNet: {announced} pens announced, not 2");
Check(penId == "0000000000c0ffee", $"QelNet: first connected pen {penId}, not 0000000000c0ffee");

var log = new RecordingLoggerFactory();
using (var manager = new PenManager(log))
{
    var disconnected = new List<QelPen>();
    manager.PenDisconnected += (_, e) => disconnected.Add(e.Pen);
    MessageLoop.DispatchPending();
    IReadOnlyList<QelPen> pens = manager.Pens;
    Check(pens.Count == 2, $"PenManager: {pens.Count} pens tracked, not 2");
    if (pens.Count == 2)
    {
        QelPen one = pens[0], two = pens[1];
        Check(one.IdText == "0000000000c0ffee" && one.Name == "Packaged pen" && one.IsConnected,
            $"PenManager: first pen {one.IdText} \"{one.Name}\" connected={one.IsConnected}");
        Check(two.Id == 0xBEEF && two.Name == "Second pen" && two.IsConnected,
            $"PenManager: second pen {two.IdText} \"{two.Name}\" connected={two.IsConnected}");
        Check(one.BatteryLevel == 3712, $"PenManager: first pen's battery level {one.BatteryLevel}, not 3712");
        Check(two.BatteryRange == new PenValueRange(0, 4200),
            $"PenManager: second pen's battery range {two.BatteryRange}, not 0 to 4200");

        one.Synchronize();
        Check(first["SynchronizeCount"] == 1, $"PenManager: first pen synchronised {first["SynchronizeCount"]} times, not once");

        // Completes while the thread dispatches, as a UI thread does anyway; bounded, so that
        // an acknowledgement that never comes fails the run instead of hanging it.
        Task<PenWriteAcknowledgement> write = two.WriteAsync(new byte[] { 1, 2, 3, 4, 5 });
        var waited = Stopwatch.StartNew();
        while (!write.IsCompleted && waited.Elapsed < TimeSpan.FromSeconds(10))
        {
            MessageLoop.WaitAndDispatch(TimeSpan.FromMilliseconds(50));
        }
        Check(write.IsCompletedSuccessfully && write.Result.Bytes == 5 && second["WriteCount"] == 1,
            $"PenManager: write to the second pen {write.Status}" +
            (write.IsCompletedSuccessfully ? $", {write.Result.Bytes} bytes acknowledged, not 5" : ""));

        first.Disconnect();
        MessageLoop.DispatchPending();
        Check(disconnected.Count == 1 && disconnected[0] == one && !one.IsConnected && two.IsConnected,
            $"PenManager: disconnections of [{string.Join(", ", disconnected.Select(pen => pen.Name))}], " +
            $"not the first pen's alone (connected: {one.IsConnected}, {two.IsConnected})");
    }
}

string logged = string.Join(", ", log.Entries.Select(entry => $"{entry.EventId} {entry.PenId}"));
Check(logged == "1 0000000000c0ffee, 1 000000000000beef, 2 0000000000c0ffee",
    $"PenManager: logged {logged}, not the two pens' announcements and the first one's disconnection");

uint open = SimulatedLibrary.OpenHandles;
uint badCalls = SimulatedLibrary.BadHandleCalls;
Check(open == 0, $"{open} library handles left open");
Check(badCalls == 0, $"{badCalls} calls on a closed or unknown handle");

Console.WriteLine($"{Environment.OSVersion.Platform}: QelNet announced={announced} id={penId} battery={battery}; " +
    $"PenManager two pens, a command, a write and a disconnection; open={open} bad={badCalls}");
foreach (string failure in failures)
{
    Console.WriteLine($"FAILED: {failure}");
}
return failures.Count == 0 ? 0 : 1;

// Methods of their own, so that a run without options also starts against an older
// component that has no such settings, as when a fault is shown before its repair.
static void SearchSystemPath() => QelcoreLibrary.SearchSystemPath = true;

static void NameVendorDirectory(string folder) => QelcoreLibrary.VendorDirectory = folder;

/// <summary>Keeps the event id, the pen and the exception of every entry logged, at every level.</summary>
internal sealed class RecordingLoggerFactory : Microsoft.Extensions.Logging.ILoggerFactory, Microsoft.Extensions.Logging.ILogger
{
    public List<(int EventId, object? PenId, Exception? Exception)> Entries { get; } = new();

    public Microsoft.Extensions.Logging.ILogger CreateLogger(string categoryName) =>
        categoryName == "Tavrex.Pen.PenManager" ? this : throw new ArgumentException($"category {categoryName}");

    public void AddProvider(Microsoft.Extensions.Logging.ILoggerProvider provider) => throw new NotSupportedException();

    public void Dispose()
    {
    }

    public IDisposable? BeginScope<TState>(TState state)
        where TState : notnull => null;

    public bool IsEnabled(Microsoft.Extensions.Logging.LogLevel logLevel) => true;

    public void Log<TState>(Microsoft.Extensions.Logging.LogLevel logLevel, Microsoft.Extensions.Logging.EventId eventId,
        TState state, Exception? exception, Func<TState, Exception?, string> formatter) =>
        Entries.Add((eventId.Id, (state as IReadOnlyList<KeyValuePair<string, object?>>)?.FirstOrDefault(f => f.Key == "PenId").Value,
            exception));
}
