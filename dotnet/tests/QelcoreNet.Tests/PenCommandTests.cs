using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The transfer and maintenance commands of Pen: their effects, their named failures, and the requests and images they own.</summary>
public sealed class PenCommandTests : SimulatedLibraryTest
{
    private const ushort ProductionKey = 0x5A5A;

    // Every command once, called directly, with the library function it calls.
    private static readonly Dictionary<string, (Action<QelPen> Call, string Function)> s_commands = new()
    {
        ["Reset"] = (p => p.Reset(), "QEL_PenReset"),
        ["Synchronize"] = (p => p.Synchronize(), "QEL_PenSynchronize"),
        ["ClearMemory"] = (p => p.ClearMemory(), "QEL_PenClearMemory"),
        ["SetProductionTestFirmware"] = (p => p.SetProductionTestFirmware(ProductionKey), "QEL_PenSetProductionTestFW"),
        ["EraseProductionTestFirmware"] = (p => p.EraseProductionTestFirmware(ProductionKey), "QEL_PenEraseProductionTestFW"),
        ["SendRequest"] = (SendOneRequest, "QEL_PenRequest"),
        ["GetImage"] = (p => p.GetImage(1, 2).Dispose(), "QEL_PenGetImage"),
        ["DownloadFirmwareAsync"] = (DownloadOneByte, "QEL_DfuDetach"),
    };

    public static TheoryData<string> Commands => new(s_commands.Keys);

    // One chunk: the download ends within the call, its failure in the task.
    private static void DownloadOneByte(QelPen pen)
    {
        System.Threading.Tasks.Task download = pen.DownloadFirmwareAsync(new byte[] { 1 }, 0);
        Assert.True(download.IsCompleted);
        download.GetAwaiter().GetResult();
    }

    private static void SendOneRequest(QelPen pen)
    {
        using var request = new PenRequest(4);
        pen.SendRequest(request);
    }

    // The command, the simulated value it changes, and that value after one call.
    public static TheoryData<string, string, ulong> Effects => new()
    {
        { "Reset", "ResetCount", 1 },
        { "Synchronize", "SynchronizeCount", 1 },
        { "ClearMemory", "ClearMemoryCount", 1 },
        { "SetProductionTestFirmware", "ProductionTestFW", 1 },
        { "SendRequest", "RequestCount", 1 },
        { "GetImage", "LastImageSize", 2 },
        { "DownloadFirmwareAsync", "DfuBytes", 1 },
    };

    [Theory]
    [MemberData(nameof(Effects))]
    public void CommandHasItsEffectThroughOneCallOfItsFunction(string command, string value, ulong after)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            var (call, function) = s_commands[command];
            int calls = SimulatedLibrary.CallCount(function);
            call(pen);
            Assert.Equal(after, simulated[value]);
            Assert.Equal(calls + 1, SimulatedLibrary.CallCount(function));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
    }

    [Theory]
    [MemberData(nameof(Commands))]
    public void CommandRefusedByTheLibraryThrowsItsNamedError(string command)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            var (call, function) = s_commands[command];
            foreach (QelError error in new[] { QelError.NotConnected, QelError.PenRemoved, QelError.Device })
            {
                SimulatedLibrary.FailNext(function, (int)error);
                Assert.Equal(error, Assert.Throws<QelException>(() => call(pen)).Error);
            }
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        }
    }

    // Not a fault injected: the pen that has left is refused by the library itself.
    [Theory]
    [InlineData(false, QelError.NotConnected)]
    [InlineData(true, QelError.PenRemoved)]
    public void CommandsOfAPenThatHasLeftThrowTheNamedError(bool removed, QelError expected)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Leave(simulated, removed);
            foreach (var (name, (call, _)) in s_commands)
            {
                Assert.True(expected == Assert.Throws<QelException>(() => call(pen)).Error, name);
            }
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
    }

    [Theory]
    [MemberData(nameof(Commands))]
    public void CommandFromAnotherThreadOrAfterDisposeThrowsWithoutCallingItsFunction(string command)
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        var (call, function) = s_commands[command];
        using (manager)
        {
            Assert.IsType<InvalidOperationException>(EndedThread.Run(() => call(pen)));
        }
        Assert.Throws<ObjectDisposedException>(() => call(pen));
        Assert.Equal(0, SimulatedLibrary.CallCount(function));
    }

    [Fact]
    public void ProductionTestFirmwareTakesTheKeyThePenAcceptsAndRefusesAnyOther()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            foreach (ushort wrong in new ushort[] { 0, 0x5A5B, ushort.MaxValue })
            {
                Assert.Equal(QelError.BadKey, Assert.Throws<QelException>(() => pen.SetProductionTestFirmware(wrong)).Error);
                Assert.Equal(wrong, simulated["LastProductionKey"]); // passed on unchanged
            }
            Assert.Equal(0UL, simulated["ProductionTestFW"]);
            pen.SetProductionTestFirmware(ProductionKey);
            Assert.Equal(1UL, simulated["ProductionTestFW"]);
            Assert.Equal(QelError.BadKey, Assert.Throws<QelException>(() => pen.EraseProductionTestFirmware(1)).Error);
            Assert.Equal(1UL, simulated["ProductionTestFW"]);
            pen.EraseProductionTestFirmware(ProductionKey);
            Assert.Equal(0UL, simulated["ProductionTestFW"]);
        }
    }

    [Theory]
    [InlineData(0)]
    [InlineData(12)]
    [InlineData(PenRequest.MaxDataSize)]
    public void RequestOfEverySizeIsSentAsOftenAsAskedAndReleasedOnce(int size)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            var request = new PenRequest(size);
            Assert.Equal(size, request.DataSize);
            Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            pen.SendRequest(request);
            pen.SendRequest(request);
            Assert.Equal(2UL, simulated["RequestCount"]);
            Assert.Equal((ulong)size, simulated["LastRequestSize"]);

            request.Dispose();
            request.Dispose(); // nothing more
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            Assert.Throws<ObjectDisposedException>(() => pen.SendRequest(request));
            Assert.Throws<ArgumentNullException>(() => pen.SendRequest(null!));
            Assert.Equal(2UL, simulated["RequestCount"]);
        }
    }

    [Theory]
    [InlineData(-1)]
    [InlineData(PenRequest.MaxDataSize + 1)]
    [InlineData(int.MaxValue)]
    public void RequestSizeOutsideSixteenBitsIsRefusedWithoutLibraryCall(int size)
    {
        uint calls = SimulatedLibrary.TotalCalls;
        Assert.Throws<ArgumentOutOfRangeException>(() => new PenRequest(size));
        Assert.Equal(calls, SimulatedLibrary.TotalCalls);
    }

    [Fact]
    public void RequestTheLibraryCannotMakeThrowsAndLeavesNothingOpen()
    {
        foreach (string function in new[] { "QEL_CreateRequest", "QEL_RequestPtr" })
        {
            SimulatedLibrary.FailNext(function, (int)QelError.NoMemory);
            Assert.Equal(QelError.NoMemory, Assert.Throws<QelException>(() => new PenRequest(1)).Error);
        }
        Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
    }

    [Fact]
    public void ImageIsAnOwnedRequestOfTheOffsetAndSizeAsked()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            using (PenImage image = pen.GetImage(0x0102, ushort.MaxValue))
            {
                Assert.Equal(0x0102, image.Offset);
                Assert.Equal(ushort.MaxValue, image.DataSize);
                Assert.Equal(0x0102UL, simulated["LastImageOffset"]);
                Assert.Equal(65535UL, simulated["LastImageSize"]);
                Assert.Equal(1u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
                pen.SendRequest(image);
                Assert.Equal(65535UL, simulated["LastRequestSize"]);
            }
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));

            SimulatedLibrary.NullNext("QEL_PenGetImage");
            Assert.Equal(QelError.NoHandle, Assert.Throws<QelException>(() => pen.GetImage(0, 1)).Error);
            SimulatedLibrary.FailNext("QEL_RequestPtr", (int)QelError.Device);
            Assert.Equal(QelError.Device, Assert.Throws<QelException>(() => pen.GetImage(0, 1)).Error);
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
    }

    // Made and dropped in a frame of its own, so that nothing keeps them alive.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void DropRequests(QelPen pen)
    {
        _ = new PenRequest(8);
        _ = pen.GetImage(0, 8);
    }

    [Fact]
    public void RequestsLeftToTheFinaliserAreReleased()
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        using (manager)
        {
            DropRequests(pen);
            Assert.Equal(2u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            for (int i = 0; i < 10 && SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request) != 0; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
    }
}
