using System;
using System.Threading.Tasks;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();
SimulatedPen alpha = SimulatedPen.Add(0x00A1B2C3D4E5F601, "alpha");
SimulatedPen beta = SimulatedPen.Add(0x00A1B2C3D4E5F602, "beta");
beta["BatteryRemainingCapacity"] = 12;

using (var pens = new PenManager())                          // on the thread that dispatches its messages
{
    pens.PenAdded += (_, e) => Console.WriteLine($"added {e.Pen.Name}");
    pens.PenDisconnected += (_, e) => Console.WriteLine($"{e.Pen.Name} disconnected");
    pens.RawDataReceived += (_, e) => Console.WriteLine($"{e.Pen.Name}: {e.Data.Length} bytes of raw data");
    MessageLoop.DispatchPending();                           // both pens are announced now

    foreach (QelPen pen in pens.Pens)
    {
        Console.WriteLine($"{pen.IdText} {pen.Name}: battery {pen.BatteryRemainingCapacity}%, firmware {pen.FirmwareVersion}");
    }

    // Awaitable operations complete while the thread dispatches: a UI thread does so anyway.
    Task<PenWriteAcknowledgement> write = pens.Pens[1].WriteAsync(new byte[64]);
    while (!write.IsCompleted)
    {
        MessageLoop.WaitAndDispatch(TimeSpan.FromMilliseconds(50));
    }
    Console.WriteLine($"beta acknowledged {write.Result.Bytes} bytes");

    alpha.SendRawData(new byte[] { 1, 2, 3 }, endOfData: true);
    alpha.Disconnect();
    MessageLoop.DispatchPending();
}
Console.WriteLine($"library handles left open: {SimulatedLibrary.OpenHandles}");
