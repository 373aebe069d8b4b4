using System;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();                                    // a fresh simulated library
SimulatedPen pen = SimulatedPen.Add(0x00A1B2C3D4E5F601, "alpha");
pen["BatteryRemainingCapacity"] = 84;                        // the component shows 80 (Round10)

// A handler's exception is contained (it never unwinds into native code) and reported here.
MessageLoop.ContainedException += (_, e) => Console.Error.WriteLine($"contained: {e.ExceptionObject}");

using (var qel = new QelNet())                               // on the thread that dispatches its messages
{
    qel.m_onNewPen += () => Console.WriteLine("new pen");
    qel.m_onPenDisconnect += () => Console.WriteLine("disconnected");
    MessageLoop.DispatchPending();                           // the pens already present are announced now

    string id = "";
    long battery = 0, free = 0, used = 0, off = 0;
    if (qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref off))
    {
        Console.WriteLine($"{id}: battery {battery}%, {free} free, {used} used, power-off {off}");
    }
    qel.SetAutoPowerOffForFirstConnectedPen(300);            // returns after 500 ms

    pen.Disconnect();                                        // the library posts the event...
    MessageLoop.DispatchPending();                           // ...and the handler runs when it is dispatched
}
Console.WriteLine($"library handles left open: {SimulatedLibrary.OpenHandles}");
