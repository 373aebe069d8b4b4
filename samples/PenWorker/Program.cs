using Microsoft.Extensions.DependencyInjection;
using Microsoft.Extensions.Hosting;
using Microsoft.Extensions.Logging;
using Tavrex.Pen.Hosting;
using Tavrex.Pen.Samples.PenWorker;

HostApplicationBuilder builder = Host.CreateApplicationBuilder(args);
builder.Logging.AddSimpleConsole(console => console.SingleLine = true);
builder.Services.AddPenManager();                   // one manager, on a pen thread of its own
builder.Services.AddHostedService<PenGreeter>();
#if PEN_SIMULATION
Tavrex.Pen.Samples.PenWorker.Simulation.SimulatedPens.AddTo(builder);
#endif

using (IHost host = builder.Build())
{
    await host.RunAsync();
}
#if PEN_SIMULATION
Tavrex.Pen.Samples.PenWorker.Simulation.SimulatedPens.ReportHandlesLeft();
#endif
