using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// QelPen's status values and settings beyond plain numbers: yes/no values, charger kind, LEDs,
/// ranges, the clock, versions, statistics and the test status, set and read through the
/// simulated library; the rules of every member over a pen entry, and the numbers and yes/no values
/// carried unchanged, are <see cref="PenMemberRuleTests"/>.
/// </summary>
public sealed class PenStatusTests : SimulatedLibraryTest
{
    [Fact]
    public void YesNoSettingReadsBackThroughItsProperty()
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x11));
        using (manager)
        {
            pen.IsVibratingSystemOn = false;
            pen.IsInTestMode = true;
            pen.IsVibrating = true;
            Assert.Equal((false, true, true), (pen.IsVibratingSystemOn, pen.IsInTestMode, pen.IsVibrating));
            pen.IsVibratingSystemOn = true;
            pen.IsInTestMode = false;
            pen.IsVibrating = false;
            Assert.Equal((true, false, false), (pen.IsVibratingSystemOn, pen.IsInTestMode, pen.IsVibrating));
        }
    }

    [Theory]
    [InlineData(0UL, BatteryChargerType.None)]
    [InlineData(1UL, BatteryChargerType.Usb)]
    [InlineData(2UL, BatteryChargerType.Cradle)]
    [InlineData(3UL, BatteryChargerType.Wall)]
    [InlineData(4UL, (BatteryChargerType)4)]
    [InlineData(200UL, (BatteryChargerType)200)]
    [InlineData(255UL, (BatteryChargerType)255)]
    public void BatteryChargerTypeIsTheLibrarysByte(ulong value, BatteryChargerType expected)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated["BatteryChargerType"] = value;
            Assert.Equal(expected, pen.BatteryChargerType);
        }
    }

    [Theory]
    [InlineData(0UL, PenLedColor.Off)]
    [InlineData(1UL, PenLedColor.Red)]
    [InlineData(2UL, PenLedColor.Green)]
    [InlineData(3UL, PenLedColor.Orange)]
    [InlineData(200UL, (PenLedColor)200)]
    [InlineData(255UL, (PenLedColor)255)]
    public void LedColorIsTheLibrarysByteBothWays(ulong value, PenLedColor color)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated["LedColor1"] = value;
            Assert.Equal(color, pen.GetLedColor(PenLed.Battery));

            simulated["LedColor1"] = value == 0 ? 1UL : 0UL;
            pen.SetLedColor(PenLed.Battery, color);
            Assert.Equal(value, simulated["LedColor1"]);
        }
    }

    // The LEDs by the library's byte codes, one without a name among them.
    private static readonly (PenLed Led, string Value)[] s_leds =
    [
        (PenLed.Power, "LedColor0"),
        (PenLed.Battery, "LedColor1"),
        (PenLed.Status, "LedColor2"),
        ((PenLed)255, "LedColor255"),
    ];

    [Fact]
    public void EachLedHasItsOwnColor()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            PenLedColor[] colors = [PenLedColor.Red, PenLedColor.Green, PenLedColor.Orange, (PenLedColor)200];
            for (int i = 0; i < s_leds.Length; i++)
            {
                simulated[s_leds[i].Value] = (ulong)colors[i];
            }
            Assert.Equal(colors, s_leds.Select(led => pen.GetLedColor(led.Led)));

            pen.SetLedColor(PenLed.Battery, PenLedColor.Off);
            pen.SetLedColor((PenLed)255, PenLedColor.Red);
            Assert.Equal(new ulong[] { 1, 0, 3, 1 }, s_leds.Select(led => simulated[led.Value]));
        }
    }

    [Fact]
    public void LedAndColorNumbersPastAByteTravelAsTheirLowByte()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            pen.SetLedColor((PenLed)257, (PenLedColor)258);
            Assert.Equal(2UL, simulated["LedColor1"]);
            simulated["LedColor0"] = 3;
            Assert.Equal(PenLedColor.Orange, pen.GetLedColor((PenLed)256));
        }
    }

    // Each range: its simulated values and its getter.
    private static readonly Dictionary<string, (string Value, Func<QelPen, PenValueRange> Read)> s_ranges = new()
    {
        ["BatteryRange"] = ("BatteryRange", p => p.BatteryRange),
        ["PressureRange"] = ("PressureRange", p => p.PressureRange),
    };

    [Theory]
    [InlineData("BatteryRange", 0, 100)]
    [InlineData("PressureRange", 0, 1023)]
    public void RangeIsTheLibrarysPairOfSixteenBitValues(string member, ushort defaultMin, ushort defaultMax)
    {
        var (value, read) = s_ranges[member];
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Assert.Equal(new PenValueRange(defaultMin, defaultMax), read(pen));
            foreach ((ushort min, ushort max) in new (ushort, ushort)[] { (ushort.MaxValue, 0), (1, ushort.MaxValue - 1), (0, 0) })
            {
                simulated[value + "Min"] = min;
                simulated[value + "Max"] = max;
                Assert.Equal(new PenValueRange(min, max), read(pen));
            }
        }
    }

    [Fact]
    public void PositioningStatisticsAreTheLibrarysFourValuesInOrder()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Assert.Equal(new PenPositioningStatistics(1000, 998, 2, 0), pen.PositioningStatistics);
            uint[] values = [uint.MaxValue, 0, 1, uint.MaxValue - 1];
            for (int i = 0; i < values.Length; i++)
            {
                simulated["PositioningStatistics" + (i + 1)] = values[i];
            }
            Assert.Equal(new PenPositioningStatistics(uint.MaxValue, 0, 1, uint.MaxValue - 1), pen.PositioningStatistics);
        }
    }

    [Theory]
    [InlineData(0UL, 0UL, 0, false)]
    [InlineData(255UL, 5UL, 255, true)]
    [InlineData(7UL, 0xFFFFFFFFUL, 7, true)]
    [InlineData(200UL, 0x80000000UL, 200, true)]
    [InlineData(1UL, 0UL, 1, false)]
    public void ManufacturingTestStatusIsTheStatusByteAndAYesNoFlag(ulong status, ulong flag, byte expectedStatus,
        bool expectedFlag)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated["ManufTestStatus"] = status;
            simulated["ManufTestFlag"] = flag;
            Assert.Equal(new PenTestStatus(expectedStatus, expectedFlag), pen.ManufacturingTestStatus);
        }
    }

    private static readonly DateTime s_fileTimeEpoch = new(1601, 1, 1, 0, 0, 0, DateTimeKind.Utc);

    [Fact]
    public void ClockIsTheLibrarysFileTimeAsUtc()
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Assert.Equal(0x01DB4F2A6C3E8000UL, pen.DateTimeFileTime);
            DateTime clock = pen.DateTimeUtc;
            Assert.Equal(DateTimeKind.Utc, clock.Kind);
            Assert.Equal(s_fileTimeEpoch.AddTicks(0x01DB4F2A6C3E8000), clock);
            Assert.Equal(new DateTime(2024, 12, 15), clock.Date);

            simulated["DateTime"] = 0;
            Assert.Equal(s_fileTimeEpoch, pen.DateTimeUtc);
            Assert.Equal(DateTimeKind.Utc, pen.DateTimeUtc.Kind);
        }
    }

    // The latest FILETIME that a DateTime holds, and values past it, up to all 64 bits.
    public static TheoryData<ulong> ClockEnds => new(
        (ulong)DateTime.MaxValue.ToFileTimeUtc(),
        (ulong)DateTime.MaxValue.ToFileTimeUtc() + 1,
        0x7FFFFFFFFFFFFFFFUL,
        0x8000000000000000UL,
        ulong.MaxValue);

    [Theory]
    [MemberData(nameof(ClockEnds))]
    public void ClockFromTheLatestDateTimeOnGivesMaxValueAndKeepsEveryBit(ulong fileTime)
    {
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated["DateTime"] = fileTime;
            Assert.Equal(fileTime, pen.DateTimeFileTime);
            DateTime clock = pen.DateTimeUtc;
            Assert.Equal(DateTime.MaxValue, clock);
            Assert.Equal(DateTimeKind.Utc, clock.Kind);
        }
    }

    // Each version: its simulated value and its getter.
    private static readonly Dictionary<string, (string Value, Func<QelPen, PenVersion> Read)> s_versions = new()
    {
        ["FirmwareVersion"] = ("FWVersion", p => p.FirmwareVersion),
        ["PwaVersion"] = ("PWAVersion", p => p.PwaVersion),
    };

    [Theory]
    [InlineData("FirmwareVersion", 0x0102, 1, 2, "1.2")]
    [InlineData("FirmwareVersion", 0x0000, 0, 0, "0.0")]
    [InlineData("FirmwareVersion", 0xFFFF, 255, 255, "255.255")]
    [InlineData("PwaVersion", 0x0100, 1, 0, "1.0")]
    [InlineData("PwaVersion", 0x0AFE, 10, 254, "10.254")]
    [InlineData("PwaVersion", 0x00FF, 0, 255, "0.255")]
    public void VersionIsTheLibrarysValueWithMajorInItsHighByte(string member, ushort value, byte major, byte minor,
        string text)
    {
        var (simulatedValue, read) = s_versions[member];
        SimulatedPen simulated = SimulatedPen.Add(0x11);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated[simulatedValue] = value;
            PenVersion version = read(pen);
            Assert.Equal(value, version.Value);
            Assert.Equal((major, minor), (version.Major, version.Minor));
            Assert.Equal(text, version.ToString());
        }
    }

    [Fact]
    public void TwoPensReadAndSetTheirOwnValues()
    {
        SimulatedPen first = SimulatedPen.Add(0x11);
        SimulatedPen second = SimulatedPen.Add(0x22);
        using var manager = new PenManager();
        Pump();
        QelPen a = manager.Pens.Single(p => p.Id == first.Id);
        QelPen b = manager.Pens.Single(p => p.Id == second.Id);

        second["BatteryRangeMax"] = 4200;
        second["BatteryChargerType"] = 2;
        second["VibratorState"] = 1;
        second["DateTime"] = 0;
        second["ManufTestStatus"] = 9;
        second["PositioningStatistics3"] = 77;
        second["LedColor0"] = 3;

        Assert.Equal((new PenValueRange(0, 100), BatteryChargerType.None, false),
            (a.BatteryRange, a.BatteryChargerType, a.IsVibrating));
        Assert.Equal((new PenValueRange(0, 4200), BatteryChargerType.Cradle, true),
            (b.BatteryRange, b.BatteryChargerType, b.IsVibrating));
        Assert.Equal((0x01DB4F2A6C3E8000UL, s_fileTimeEpoch), (a.DateTimeFileTime, b.DateTimeUtc));
        Assert.Equal((byte)0, a.ManufacturingTestStatus.Status);
        Assert.Equal((byte)9, b.ManufacturingTestStatus.Status);
        Assert.Equal((2u, 77u), (a.PositioningStatistics.Value3, b.PositioningStatistics.Value3));
        Assert.Equal((PenLedColor.Off, PenLedColor.Orange), (a.GetLedColor(PenLed.Power), b.GetLedColor(PenLed.Power)));

        a.IsInTestMode = true;
        a.SetLedColor(PenLed.Status, PenLedColor.Red);
        a.SetTipState(true);
        Assert.Equal(new ulong[] { 1, 1, 1 }, new[] { first["TestMode"], first["LedColor2"], first["TipState"] });
        Assert.Equal(new ulong[] { 0, 0, 0 }, new[] { second["TestMode"], second["LedColor2"], second["TipState"] });
    }

    [Fact]
    public void RecordMirrorsHaveTheLayoutOfTheCHeader()
    {
        // The sizes and offsets that the native side asserts for the same records.
        Assert.Equal((4, 2), (Marshal.SizeOf<QelNetPenRange>(), (int)Marshal.OffsetOf<QelNetPenRange>(nameof(QelNetPenRange.Max))));
        Assert.Equal((16, 4, 8, 12), (Marshal.SizeOf<QelNetPenPositioning>(),
            (int)Marshal.OffsetOf<QelNetPenPositioning>(nameof(QelNetPenPositioning.Value2)),
            (int)Marshal.OffsetOf<QelNetPenPositioning>(nameof(QelNetPenPositioning.Value3)),
            (int)Marshal.OffsetOf<QelNetPenPositioning>(nameof(QelNetPenPositioning.Value4))));
        Assert.Equal((2, 1), (Marshal.SizeOf<QelNetPenTestStatus>(),
            (int)Marshal.OffsetOf<QelNetPenTestStatus>(nameof(QelNetPenTestStatus.Flag))));
        Assert.Equal(1, Marshal.SizeOf<NativeBool>());
        Assert.Equal((0, 0, 0), ((int)Marshal.OffsetOf<QelNetPenRange>(nameof(QelNetPenRange.Min)),
            (int)Marshal.OffsetOf<QelNetPenPositioning>(nameof(QelNetPenPositioning.Value1)),
            (int)Marshal.OffsetOf<QelNetPenTestStatus>(nameof(QelNetPenTestStatus.Status))));
    }
}
