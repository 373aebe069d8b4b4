using System;
using System.Collections.Generic;
using System.Threading;
using System.Threading.Channels;
using System.Threading.Tasks;
using Microsoft.Extensions.Hosting;
using Microsoft.Extensions.Logging;

namespace Tavrex.Pen.Samples.PenWorker;

/// <summary>
/// Greets every pen that arrives, once: writes a greeting to it, waits for the pen's
/// acknowledgement and logs it with the pen's battery. The manager raises its events on its
/// pen thread; the handler only queues the pen, and the greetings run here, on the worker's
/// own loop, calling the pen from a thread of the pool.
/// </summary>
internal sealed partial class PenGreeter(PenManager pens, ILogger<PenGreeter> logger) : BackgroundService
{
    private static readonly byte[] s_greeting = "hello, pen"u8.ToArray();

    private readonly Channel<QelPen> m_arrived = Channel.CreateUnbounded<QelPen>();

    protected override async Task ExecuteAsync(CancellationToken stoppingToken)
    {
        pens.PenAdded += (_, e) => m_arrived.Writer.TryWrite(e.Pen);
        foreach (QelPen present in pens.Pens)
        {
            m_arrived.Writer.TryWrite(present); // those announced before the handler was added
        }

        var greeted = new HashSet<QelPen>();
        await foreach (QelPen pen in m_arrived.Reader.ReadAllAsync(stoppingToken))
        {
            if (greeted.Add(pen))
            {
                await GreetAsync(pen, stoppingToken);
            }
        }
    }

    private async Task GreetAsync(QelPen pen, CancellationToken stoppingToken)
    {
        try
        {
            PenWriteAcknowledgement acknowledged = await pen.WriteAsync(s_greeting, stoppingToken);
            LogGreeted(pen.IdText, pen.Name, acknowledged.Bytes, pen.BatteryRemainingCapacity);
        }
        catch (QelException e)
        {
            LogNotGreeted(pen.IdText, e);             // the pen left before it answered, say
        }
    }

    [LoggerMessage(EventId = 1, Level = LogLevel.Information,
        Message = "Greeted pen {PenId} \"{Name}\": {Bytes} bytes acknowledged, battery {Battery}%")]
    private partial void LogGreeted(string penId, string name, uint bytes, byte battery);

    [LoggerMessage(EventId = 2, Level = LogLevel.Warning, Message = "Could not greet pen {PenId}")]
    private partial void LogNotGreeted(string penId, Exception exception);
}
