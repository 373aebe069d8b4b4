// A new application that uses the packages as a customer would: create the
// component, let a simulated pen arrive, see it connected, dispose.
// With --without-qelcore it runs where no Qelcore library is to be found, and
// the component must say that the vendor's library is missing.
using System;
using Tavrex.Pen;
using Tavrex.Pen.Simulation;

if (args is ["--without-qelcore"])
{
    try
    {
        new QelNet().Dispose();
        Console.WriteLine("the component started without a Qelcore library");
        return 1;
    }
    catch (DllNotFoundException e)
    {
        Console.WriteLine(e.Message);
        return e.Message.StartsWith("The pen-access library Qelcore was not found.", StringComparison.Ordinal) ? 0 : 1;
    }
}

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
uint badCalls = SimulatedLibrary.BadHandleCalls;

Console.WriteLine($"{Environment.OSVersion.Platform}: connected={connected} announced={announced} id={penId} battery={battery} open={open} bad={badCalls}");
return connected && read && announced == 1 && penId == "0000000000c0ffee" && open == 0 && badCalls == 0 ? 0 : 1;
