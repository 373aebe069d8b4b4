using System;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>IsConnected, GetFirstConnectedPenParams, SetAutoPowerOffForFirstConnectedPen and Round10.</summary>
public sealed class QueryTests : SimulatedLibraryTest
{
    // The clock of the setter's settle waits, whose time passes at once.
    private readonly PassingClock m_clock = new();

    private sealed class Params
    {
        public string PenId = "unchanged";
        public long Battery = -1;
        public long Free = -2;
        public long Used = -3;
        public long AutoPowerOff = -4;

        public bool ReadFrom(QelNet qel) =>
            qel.GetFirstConnectedPenParams(ref PenId, ref Battery, ref Free, ref Used, ref AutoPowerOff);
    }

    [Theory]
    [InlineData(false)] // no pen tracked
    [InlineData(true)]  // the only pen has disconnected
    public void WithoutConnectedPenNothingIsReadOrSet(bool penDisconnected)
    {
        SimulatedPen? pen = penDisconnected ? SimulatedPen.Add(7) : null;
        using var qel = CreatePumped(m_clock);
        if (pen is not null)
        {
            pen.Disconnect();
            Pump();
        }
        uint callsBefore = SimulatedLibrary.TotalCalls;
        var values = new Params();

        Assert.False(qel.IsConnected());
        Assert.False(values.ReadFrom(qel));
        qel.SetAutoPowerOffForFirstConnectedPen(30);

        Assert.Equal(callsBefore, SimulatedLibrary.TotalCalls);
        Assert.Equal(("unchanged", -1L, -2L, -3L, -4L), (values.PenId, values.Battery, values.Free, values.Used, values.AutoPowerOff));
        Assert.Equal(TimeSpan.Zero, m_clock.Passed);
    }

    [Fact]
    public void ThreadThatNeverDispatchesTracksNoPen()
    {
        SimulatedPen.Add(7);
        using var qel = new QelNet();
        Assert.False(qel.IsConnected());
        Pump();
        Assert.True(qel.IsConnected());
    }

    [Theory]
    [InlineData(255UL, "00000000000000ff")]
    [InlineData(0x0123456789abcdefUL, "0123456789abcdef")]
    [InlineData(0x8000000000000000UL, "8000000000000000")]
    [InlineData(ulong.MaxValue, "ffffffffffffffff")]
    public void IdentifierIsSixteenLowercaseHexDigits(ulong id, string expected)
    {
        SimulatedPen.Add(id);
        using var qel = CreatePumped(m_clock);
        var values = new Params();
        Assert.True(values.ReadFrom(qel));
        Assert.Equal(expected, values.PenId);
    }

    [Fact]
    public void ValuesComeFromTheFirstConnectedPenWidenedWithoutSign()
    {
        SimulatedPen first = SimulatedPen.Add(1, "first", connection: 0);
        SimulatedPen second = SimulatedPen.Add(2, "second");
        second["BatteryRemainingCapacity"] = 94;
        second["FreeStrokesMemory"] = uint.MaxValue;
        second["UsedStrokesMemory"] = 0x80000000;
        second["AutoPowerOffDelay"] = ushort.MaxValue;
        first["BatteryRemainingCapacity"] = 15;
        using var qel = CreatePumped(m_clock);
        var values = new Params();

        Assert.True(values.ReadFrom(qel));
        Assert.Equal(("0000000000000002", 90L, 4294967295L, 2147483648L, 65535L),
            (values.PenId, values.Battery, values.Free, values.Used, values.AutoPowerOff));

        first.Reconnect();
        Pump();
        Assert.True(values.ReadFrom(qel));
        Assert.Equal(("0000000000000001", 20L), (values.PenId, values.Battery));
    }

    // The library posts a change of a pen whose announcement is still queued to no
    // one, as the pen is not registered yet; the pen then has the state the library has.
    [Theory]
    [InlineData("disconnect", 1u, false)]
    [InlineData("remove", 1u, false)]
    [InlineData("reconnect", 0u, true)]
    public void PenThatChangedWhileItsAnnouncementWasQueuedHasTheLibrarysState(string change, uint announced,
        bool connectedAfter)
    {
        using var qel = new QelNet(m_clock);
        SimulatedPen first = SimulatedPen.Add(1, connection: announced);
        switch (change)
        {
            case "disconnect":
                first.Disconnect();
                break;
            case "remove":
                first.Remove();
                break;
            default:
                first.Reconnect(2);
                break;
        }
        SimulatedPen second = SimulatedPen.Add(2);
        Pump();
        var values = new Params();

        Assert.True(qel.IsConnected());
        Assert.True(values.ReadFrom(qel));
        Assert.Equal(connectedAfter ? "0000000000000001" : "0000000000000002", values.PenId);
        qel.SetAutoPowerOffForFirstConnectedPen(30);
        Assert.Equal(30UL, (connectedAfter ? first : second)["AutoPowerOffDelay"]);
    }

    [Fact]
    public void EachValueIsAskedOfTheLibraryAtTheCall()
    {
        SimulatedPen pen = SimulatedPen.Add(3);
        using var qel = CreatePumped(m_clock);
        var values = new Params();
        Assert.True(values.ReadFrom(qel));
        pen["AutoPowerOffDelay"] = 1234;
        Assert.True(values.ReadFrom(qel));
        Assert.Equal(1234L, values.AutoPowerOff);
    }

    [Theory]
    [InlineData("QEL_IdToNum", 0)]
    [InlineData("QEL_PenGetBatteryRemainingCapacity", 1)]
    [InlineData("QEL_PenGetFreeStrokesMemory", 2)]
    [InlineData("QEL_PenGetUsedStrokesMemory", 3)]
    [InlineData("QEL_PenGetAutoPowerOffDelay", 4)]
    public void FailurePartWayKeepsEarlierValuesAndLeavesLaterOnes(string function, int written)
    {
        SimulatedPen pen = SimulatedPen.Add(0x42);
        pen["BatteryRemainingCapacity"] = 50;
        pen["FreeStrokesMemory"] = 11;
        pen["UsedStrokesMemory"] = 12;
        pen["AutoPowerOffDelay"] = 13;
        using var qel = CreatePumped(m_clock);
        var values = new Params();
        SimulatedLibrary.FailNext(function, -9);

        var failure = Assert.Throws<QelException>(() => values.ReadFrom(qel));

        Assert.Equal(-9, failure.Code);
        object[] expected = { "0000000000000042", 50L, 11L, 12L, 13L };
        object[] untouched = { "unchanged", -1L, -2L, -3L, -4L };
        object[] actual = { values.PenId, values.Battery, values.Free, values.Used, values.AutoPowerOff };
        for (int i = 0; i < actual.Length; i++)
        {
            Assert.Equal(i < written ? expected[i] : untouched[i], actual[i]);
        }
    }

    [Theory]
    [InlineData(-9, "The pen reported a failure", "QelError.Device")]
    [InlineData(-4, "The pen is not connected", "QelError.NotConnected")]
    [InlineData(-100, "Other failure", "QelError.Other")]
    public void LibraryFailureCarriesCodeAndTheLibrarysDescription(int code, string description, string named)
    {
        SimulatedPen.Add(5);
        using var qel = CreatePumped(m_clock);
        SimulatedLibrary.FailNext("QEL_PenSetAutoPowerOffDelay", code);

        var failure = Assert.Throws<QelException>(() => qel.SetAutoPowerOffForFirstConnectedPen(10));

        Assert.Equal(code, failure.Code);
        // The library's description, with the operation and the pen before it and the named code after it.
        Assert.Equal($"QEL_PenSetAutoPowerOffDelay failed for pen 0000000000000005: {description} ({named}, code {code}).",
            failure.Message);
        Assert.Equal(TimeSpan.Zero, m_clock.Passed); // no wait after a failed setting
    }

    [Theory]
    [InlineData((short)-1, 65535UL)]
    [InlineData(short.MinValue, 32768UL)]
    [InlineData(short.MaxValue, 32767UL)]
    [InlineData((short)0, 0UL)]
    public void PowerOffDelayReachesThePenAsUnsignedThenWaits(short delay, ulong reaching)
    {
        SimulatedPen pen = SimulatedPen.Add(5);
        using var qel = CreatePumped(m_clock);

        qel.SetAutoPowerOffForFirstConnectedPen(delay);

        Assert.Equal(reaching, pen["AutoPowerOffDelay"]);
        Assert.Equal(TimeSpan.FromMilliseconds(500), m_clock.Passed);
    }

    [Theory]
    [InlineData(0, 0)]
    [InlineData(4, 0)]
    [InlineData(5, 10)]
    [InlineData(14, 10)]
    [InlineData(15, 20)]
    [InlineData(94, 90)]
    [InlineData(95, 100)]
    [InlineData(99, 100)]
    [InlineData(100, 100)]
    [InlineData(255, 100)]
    public void Round10RoundsHalvesUpAndCapsAtHundred(byte value, byte expected)
    {
        using var qel = new QelNet();
        Assert.Equal(expected, qel.Round10(value));
    }
}
