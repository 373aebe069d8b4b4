// A new application that uses the packages as a customer would: create the
// component, let a simulated pen arrive, see it connected, dispose.
using System;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

SimulatedLibrary.Reset();
SimulatedPen.Add(0xC0FFEE, "Packaged pen");

var qel = new QelNet();
int announced = 0;
qel.m_onNewPen = () => announced++;
while (MessageLoop.DispatchPending() > 0)
{
}

string penId = "";
long battery = 0, free = 0, used = 0, powerOff = 0;
bool connected = qel.IsConnected();
bool read = qel.GetFirstConnectedPenParams(ref penId, ref battery, ref free, ref used, ref powerOff);
qel.Dispose();
uint open = SimulatedLibrary.OpenHandles;

Console.WriteLine($"connected={connected} announced={announced} id={penId} battery={battery} open={open}");
return connected && read && announced == 1 && penId == "0000000000c0ffee" && open == 0 ? 0 : 1;
