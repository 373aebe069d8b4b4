using System;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The library's result codes by name, as failures carry them.</summary>
public sealed class NamedCodeTests : SimulatedLibraryTest
{
    [Theory]
    [InlineData(-4, QelError.NotConnected)]
    [InlineData(-5, QelError.PenRemoved)]
    [InlineData(-9, QelError.Device)]
    [InlineData(-100, QelError.Other)]
    public void LibraryFailureOfAQueryIsNamed(int code, QelError expected)
    {
        SimulatedPen.Add(5);
        using var qel = CreatePumped();
        SimulatedLibrary.FailNext("QEL_PenGetBatteryRemainingCapacity", code);

        var failure = Assert.Throws<QelException>(() => ReadBattery(qel));

        Assert.Equal(expected, failure.Error);
        Assert.Equal(code, (int)failure.Error);
    }

    [Fact]
    public void ComponentsOwnCodeIsNamedAndACodeTheLibraryAddedLaterIsNot()
    {
        Assert.Equal(QelError.NoHandle, new QelException(unchecked((int)0x80070006)).Error);
        QelError later = new QelException(-42).Error;
        Assert.False(Enum.IsDefined(later), later.ToString());
    }

    [Fact]
    public void SimulationRefusesAnUnknownFunctionAsAnInvalidArgument()
    {
        var failure = Assert.Throws<QelException>(() => SimulatedLibrary.CallCount("QEL_NoSuchFunction"));
        Assert.Equal(QelError.InvalidArgument, failure.Error);
    }

    private static long ReadBattery(QelNet qel)
    {
        string id = "";
        long battery = 0, free = 0, used = 0, off = 0;
        qel.GetFirstConnectedPenParams(ref id, ref battery, ref free, ref used, ref off);
        return battery;
    }
}
