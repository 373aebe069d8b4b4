using System;
using System.Threading.Tasks;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();
SimulatedPen.Add(0x00A1B2C3D4E5F601, "alpha");

await using PenManager manager = await PenManager.StartAsync();
var added = new TaskCompletionSource<QelPen>(TaskCreationOptions.RunContinuationsAsynchronously);
manager.PenAdded += (_, e) => added.TrySetResult(e.Pen);
QelPen pen = manager.Pens.Count > 0 ? manager.Pens[0] : await added.Task;

PenWriteAcknowledgement written = await pen.WriteAsync(new byte[] { 1, 2, 3 });
await pen.SetAutoPowerOffDelayAsync(600);
await pen.ResetAsync();
Console.WriteLine($"{pen.IdText}: {written.Bytes} bytes written, power-off delay {pen.AutoPowerOffDelay}");
