using System;
using System.Collections.Generic;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>PenManager's raw data, write acknowledgement and error events: the pen each concerns, what it carries, and the buffers released.</summary>
public sealed class PenDataEventTests : SimulatedLibraryTest
{
    private readonly List<Exception> m_contained = new();

    public PenDataEventTests() => MessageLoop.ContainedException += OnContained;

    public override void Dispose()
    {
        MessageLoop.ContainedException -= OnContained;
        base.Dispose();
    }

    private void OnContained(object sender, UnhandledExceptionEventArgs e) => m_contained.Add((Exception)e.ExceptionObject);

    private static uint OpenBuffers => SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer);

    [Fact]
    public void RawDataNamesItsPenWithItsExactBytesValidAfterTheHandler()
    {
        var (manager, first, second) = TrackTwo();
        using (manager)
        {
            var received = new List<(QelPen Pen, ReadOnlyMemory<byte> Data, bool IsEndOfData)>();
            manager.RawDataReceived += (sender, e) =>
            {
                Assert.Same(manager, sender);
                Assert.Equal(1u, OpenBuffers); // the library's buffer, open while the handlers run
                received.Add((e.Pen, e.Data, e.IsEndOfData));
            };

            second.SendRawData(new byte[] { 0, 1, 0x7F, 0xFE, 0xFF }, endOfData: true);
            Pump();
            first.SendRawData(ReadOnlySpan<byte>.Empty, endOfData: false);
            Pump();
            second.SendRawData(new byte[] { 9, 9, 9, 9, 9 }, endOfData: false);
            Pump();

            Assert.Equal(3, received.Count);
            Assert.Same(manager.Pens[1], received[0].Pen);
            Assert.Equal(new byte[] { 0, 1, 0x7F, 0xFE, 0xFF }, received[0].Data.ToArray()); // unchanged by later data
            Assert.True(received[0].IsEndOfData);
            Assert.Same(manager.Pens[0], received[1].Pen);
            Assert.True(received[1].Data.IsEmpty);
            Assert.False(received[1].IsEndOfData);
            Assert.Equal(new byte[] { 9, 9, 9, 9, 9 }, received[2].Data.ToArray());
            Assert.Equal(0u, OpenBuffers);
        }
    }

    public static TheoryData<string> HandlerEndings => new() { "returns", "throws", "disposes the manager" };

    [Theory]
    [MemberData(nameof(HandlerEndings))]
    public void RawDataBufferIsReleasedOnceHoweverTheHandlerEnds(string ending)
    {
        var (manager, _, second) = TrackTwo();
        using (manager)
        {
            var thrown = new InvalidOperationException("from the handler");
            var calls = 0;
            manager.RawDataReceived += (_, _) =>
            {
                calls++;
                if (ending == "throws")
                {
                    throw thrown;
                }
                if (ending == "disposes the manager")
                {
                    manager.Dispose();
                }
            };
            manager.RawDataReceived += (_, _) => calls += 10; // not called after a throw

            second.SendRawData(new byte[] { 1, 2, 3 });
            second.SendRawData(new byte[] { 4 }); // queued behind: after a dispose, released unheard
            Pump();

            Assert.Equal(0u, OpenBuffers);
            Assert.Equal(ending switch { "returns" => 22, "throws" => 2, _ => 11 }, calls);
            Assert.Equal(ending == "throws" ? new[] { thrown, thrown } : Array.Empty<Exception>(), m_contained);
        }
    }

    [Fact]
    public void RawDataWithNoHandlerIsReleasedAndAQelNetBesideStillDropsIt()
    {
        using var qel = new QelNet();
        var (manager, first, _) = TrackTwo();
        using (manager)
        {
            first.SendRawData(new byte[] { 1, 2 });
            first.SendError((int)QelError.Device);
            first.SendEvent(103, 5, 2);
            Pump();

            Assert.Equal(0u, OpenBuffers); // one buffer for each component's registration of the pen
            Assert.Empty(m_contained);
        }
    }

    [Fact]
    public void ErrorsNameTheirPenAndTheirCode()
    {
        var (manager, first, second) = TrackTwo();
        using (manager)
        {
            var errors = new List<PenErrorEventArgs>();
            manager.PenError += (sender, e) =>
            {
                Assert.Same(manager, sender);
                errors.Add(e);
            };

            second.SendError((int)QelError.Device);
            first.SendError((int)QelError.PenRemoved);
            first.SendError(-42);
            Pump();

            Assert.Equal(3, errors.Count);
            Assert.Same(manager.Pens[1], errors[0].Pen);
            Assert.Equal(QelError.Device, errors[0].Error);
            Assert.Equal(-9, errors[0].Code);
            Assert.Same(manager.Pens[0], errors[1].Pen);
            Assert.Equal(QelError.PenRemoved, errors[1].Error);
            Assert.Equal(-42, errors[2].Code);
            Assert.False(Enum.IsDefined(errors[2].Error)); // a code without a name still arrives
        }
    }

    [Fact]
    public void WriteAcknowledgementsNameTheirPenWithBufferAndBytes()
    {
        var (manager, first, second) = TrackTwo();
        using (manager)
        {
            var acknowledged = new List<PenWriteAcknowledgedEventArgs>();
            manager.WriteAcknowledged += (_, e) => acknowledged.Add(e);

            second.SendEvent(103, 0xFFFFFFFFu, 512);
            first.SendEvent(103, 0, 0);
            Pump();

            Assert.Equal(2, acknowledged.Count);
            Assert.Same(manager.Pens[1], acknowledged[0].Pen);
            Assert.Equal(new PenWriteAcknowledgement(0xFFFFFFFFu, 512), acknowledged[0].Acknowledgement);
            Assert.Equal(0xFFFFFFFFu, acknowledged[0].BufferId);
            Assert.Equal(512u, acknowledged[0].Bytes);
            Assert.Same(manager.Pens[0], acknowledged[1].Pen);
            Assert.Equal(0u, acknowledged[1].Bytes);
        }
    }

    [Fact]
    public void ThrowingErrorAndAcknowledgementHandlersAreReported()
    {
        var (manager, first, _) = TrackTwo();
        using (manager)
        {
            var fromError = new InvalidOperationException("error handler");
            var fromAcknowledgement = new InvalidOperationException("acknowledgement handler");
            manager.PenError += (_, _) => throw fromError;
            manager.WriteAcknowledged += (_, _) => throw fromAcknowledgement;
            var disconnected = 0;
            manager.PenDisconnected += (_, _) => disconnected++;

            first.SendError((int)QelError.Device);
            first.SendEvent(103, 1, 1);
            first.Disconnect();
            Pump();

            Assert.Equal(new Exception[] { fromError, fromAcknowledgement }, m_contained);
            Assert.Equal(1, disconnected); // later events arrive as usual
        }
    }
}
