using System;
using System.Threading.Tasks;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();
SimulatedPen.Add(0x00A1B2C3D4E5F601, "alpha");
SimulatedLibrary.SetAsync(true);                             // the pen speaks from the library's own thread

// Run dispatches this thread's messages until the body ends; every await comes back here.
int exitCode = MessageLoop.Run(async () =>
{
    using var pens = new PenManager();                       // made and used on this thread
    var added = new TaskCompletionSource<QelPen>();
    pens.PenAdded += async (_, e) =>
    {
        await Task.Delay(10);                                // an async handler comes back here too
        Console.WriteLine($"added {e.Pen.Name}, battery {e.Pen.BatteryRemainingCapacity}%");
        added.TrySetResult(e.Pen);
    };
    QelPen pen = await added.Task;

    PenWriteAcknowledgement written = await pen.WriteAsync(new byte[64]);
    Console.WriteLine($"acknowledged {written.Bytes} bytes");

    await pen.SetAutoPowerOffDelayAsync(300);                // the pen's 500 ms settle time
    Console.WriteLine($"power-off delay {pen.AutoPowerOffDelay}");

    // Reports arrive on this thread, in order, all of them before the await returns.
    var progress = new Progress<FirmwareDownloadProgress>(
        report => Console.WriteLine($"firmware {report.BytesSent} of {report.TotalBytes} bytes"));
    await pen.DownloadFirmwareAsync(new byte[10_000], 0x0800_0000, progress);
    Console.WriteLine("firmware downloaded");
    return 0;
});

SimulatedLibrary.SetAsync(false);
Console.WriteLine($"library handles left open: {SimulatedLibrary.OpenHandles}");
return exitCode;
