using System;
using System.Runtime.CompilerServices;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The transfer and maintenance commands of QelPen: their effects, the production key, and the requests and
/// images they own; the rules of every member over a pen entry are <see cref="PenMemberRuleTests"/>.
/// </summary>
public sealed class PenCommandTests : SimulatedLibraryTest
{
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
            PenMembers.Member member = PenMembers.ByName(command);
            int calls = SimulatedLibrary.CallCount(member.Function);
            member.Call(pen);
            Assert.Equal(after, simulated[value]);
            Assert.Equal(calls + 1, SimulatedLibrary.CallCount(member.Function));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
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
            pen.SetProductionTestFirmware(PenMembers.ProductionKey);
            Assert.Equal(1UL, simulated["ProductionTestFW"]);
            Assert.Equal(QelError.BadKey, Assert.Throws<QelException>(() => pen.EraseProductionTestFirmware(1)).Error);
            Assert.Equal(1UL, simulated["ProductionTestFW"]);
            pen.EraseProductionTestFirmware(PenMembers.ProductionKey);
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
