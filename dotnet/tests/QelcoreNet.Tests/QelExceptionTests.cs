using System;
using System.Threading.Tasks;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// What a library failure says: the library function of the operation, the pen by its identifier,
/// the library's description and the named code in its message; an HRESULT of its own; and the
/// constructors that .NET expects of an exception.
/// </summary>
public sealed class QelExceptionTests : SimulatedLibraryTest
{
    private const ulong PenId = 0x00a1b2c3d4e5f601;

    [Theory]
    [InlineData("QEL_PenGetBatteryLevel", -4, "The pen is not connected", "QelError.NotConnected, code -4", 0xA0510004u)]
    [InlineData("QEL_PenGetBatteryRange", -9, "The pen reported a failure", "QelError.Device, code -9", 0xA0510009u)]
    [InlineData("QEL_PenSetAutoPowerOffDelay", -5, "The pen is no longer present", "QelError.PenRemoved, code -5", 0xA0510005u)]
    [InlineData("QEL_PenSetLedColor", -2, "Invalid argument: null pointer or value out of range", "QelError.InvalidArgument, code -2", 0xA0510002u)]
    [InlineData("QEL_PenReset", -6, "Not allowed in the current state", "QelError.BadState, code -6", 0xA0510006u)]
    [InlineData("QEL_PenWrite", -4, "The pen is not connected", "QelError.NotConnected, code -4", 0xA0510004u)]
    [InlineData("QEL_PenGetImage", -100, "Other failure", "QelError.Other, code -100", 0xA0510064u)]
    [InlineData("QEL_PenRequest", -7, "The key was refused", "QelError.BadKey, code -7", 0xA0510007u)]
    [InlineData("QEL_DfuDownload", -9, "The pen reported a failure", "QelError.Device, code -9", 0xA0510009u)]
    public void PenFailureNamesTheOperationThePenAndTheNamedCode(string function, int code, string description,
        string named, uint hresult)
    {
        var (manager, pen) = Track(SimulatedPen.Add(PenId));
        using (manager)
        {
            SimulatedLibrary.FailNext(function, code);

            var failure = Assert.Throws<QelException>(() => PenMembers.ByFunction(function).Call(pen));

            Assert.Equal($"{function} failed for pen 00a1b2c3d4e5f601: {description} ({named}).", failure.Message);
            Assert.Equal((code, function, PenId), (failure.Code, failure.Operation, failure.PenId));
            Assert.Equal(unchecked((int)hresult), failure.HResult);
        }
    }

    [Fact]
    public void WriteThatThePensDisconnectionEndsNamesTheWriteAndThePen()
    {
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        simulated["WriteAckHeld"] = 1;
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Task<PenWriteAcknowledgement> write = pen.WriteAsync(new byte[] { 1 }, TestContext.Current.CancellationToken);

            Leave(simulated, removed: false);

            var failure = Assert.IsType<QelException>(Assert.Single(Assert.IsType<AggregateException>(write.Exception).InnerExceptions));
            Assert.Equal("QEL_PenWrite failed for pen 00a1b2c3d4e5f601: The pen is not connected (QelError.NotConnected, code -4).",
                failure.Message);
            Assert.Equal((QelError.NotConnected, PenId), (failure.Error, failure.PenId));
        }
    }

    [Fact]
    public void QelNetsFailureNamesTheOperationAndTheFirstConnectedPen()
    {
        SimulatedPen.Add(PenId);
        using var qel = CreatePumped();
        SimulatedLibrary.FailNext("QEL_PenGetFreeStrokesMemory", -9);
        string id = "";
        long battery = 0, free = 0, used = 0, off = 0;

        var failure = Assert.Throws<QelException>(() => qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref off));

        Assert.Equal("QEL_PenGetFreeStrokesMemory failed for pen 00a1b2c3d4e5f601: The pen reported a failure (QelError.Device, code -9).",
            failure.Message);
        Assert.Equal(-9, failure.Code);
    }

    [Fact]
    public void PenWhoseIdentifierCannotBeReadIsSaidSo()
    {
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated.Disconnect();
            Pump();
            // The reconnection cannot duplicate the pen's new identifier, which the pen then lacks.
            SimulatedLibrary.FailNext("QEL_DuplicateHandle", -3);
            simulated.Reconnect();
            Pump();

            var failure = Assert.Throws<QelException>(() => pen.Id);

            Assert.Equal("QEL_IdToNum failed for a pen whose identifier could not be read: " +
                "Invalid handle: the library gave none, or the object holds none (QelError.NoHandle, code 0x80070006).",
                failure.Message);
            Assert.Null(failure.PenId);
            Assert.Equal(unchecked((int)0x80070006), failure.HResult);
        }
    }

    [Fact]
    public void RequestThatTheLibraryCannotMakeNamesTheFunctionAndNoPen()
    {
        SimulatedLibrary.FailNext("QEL_CreateRequest", -3);

        var failure = Assert.Throws<QelException>(() => new PenRequest(8));

        Assert.Equal("QEL_CreateRequest failed: Out of memory (QelError.NoMemory, code -3).", failure.Message);
        Assert.Equal(("QEL_CreateRequest", null), (failure.Operation, failure.PenId));
    }

    [Theory]
    [InlineData(-1, 0xA0510001u)]
    [InlineData(-4, 0xA0510004u)]
    [InlineData(-100, 0xA0510064u)]
    [InlineData(-65535, 0xA051FFFFu)]
    [InlineData(-65536, 0xFFFF0000u)] // already shaped as a failure: as it is
    [InlineData(unchecked((int)0x80070006), 0x80070006u)]
    [InlineData(0, 0xA0510000u)]
    [InlineData(7, 0xA0510000u)]
    public void HResultIsAFailingCustomerHResultMadeFromTheCode(int code, uint hresult)
    {
        var failure = new QelException(code);

        Assert.Equal(unchecked((int)hresult), failure.HResult);
        Assert.True(failure.HResult < 0, "the severity bit says failure");
        Assert.Equal(code, failure.Code);
    }

    [Theory]
    [InlineData(-42, "Unknown error (code -42).")]
    // The largest magnitude of a library code is still written as one; past it, as the HRESULT it is.
    [InlineData(-65535, "Unknown error (code -65535).")]
    [InlineData(-65536, "Unknown error (code 0xFFFF0000).")]
    [InlineData(unchecked((int)0x80070006), "Invalid handle: the library gave none, or the object holds none (QelError.NoHandle, code 0x80070006).")]
    [InlineData(-4, "The pen is not connected (QelError.NotConnected, code -4).")]
    public void CodeAloneIsDescribedAndNamedWhereItHasAName(int code, string message)
    {
        var failure = new QelException(code);

        Assert.Equal(message, failure.Message);
        Assert.Equal((null, null), (failure.Operation, failure.PenId));
    }

    [Fact]
    public void StandardConstructorsCarryTheOtherCode()
    {
        var inner = new InvalidOperationException("inner");
        QelException[] made = [new QelException(), new QelException("made"), new QelException("made", inner)];

        foreach (QelException failure in made)
        {
            Assert.Equal(QelError.Other, failure.Error);
            Assert.Equal(unchecked((int)0xA0510064), failure.HResult);
        }
        Assert.Equal("Other failure (QelError.Other, code -100).", made[0].Message);
        Assert.Equal(("made", null), (made[1].Message, made[1].InnerException));
        Assert.Equal(("made", inner), (made[2].Message, made[2].InnerException));
    }
}
