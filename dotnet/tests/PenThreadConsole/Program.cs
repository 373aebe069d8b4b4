using System;
using System.Threading.Tasks;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();
SimulatedPen.Add(0x00A1B2C3D4E5F601, "alpha");

await using (PenManager manager = await PenManager.StartAsync())
{
    var added = new TaskCompletionSource<QelPen>(TaskCreationOptions.RunContinuationsAsynchronously);
    manager.PenAdded += (_, e) => added.TrySetResult(e.Pen);
    QelPen pen = manager.Pens.Count > 0 ? manager.Pens[0] : await added.Task;

    PenWriteAcknowledgement written = await pen.WriteAsync(new byte[] { 1, 2, 3 });
    await pen.SetAutoPowerOffDelayAsync(600);
    await pen.ResetAsync();
    Console.WriteLine($"{pen.IdText}: {written.Bytes} bytes written, power-off delay {pen.AutoPowerOffDelay}");
}                                                            // DisposeAsync: every handle released, the pen thread ended
Console.WriteLine($"library handles left open: {SimulatedLibrary.OpenHandles}");

// Made with new on a pool thread, a manager would never see an event: it is refused, with the way out.
try
{
    await Task.Run(() => new PenManager());
}
catch (InvalidOperationException refused) when (refused.Message.Contains("PenManager.StartAsync()", StringComparison.Ordinal))
{
    Console.WriteLine("new PenManager() on a pool thread: refused");
}
