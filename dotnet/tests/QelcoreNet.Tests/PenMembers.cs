using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading.Tasks;
using Tavrex.Pen.Interop;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The one hand-kept map from the native pen entries to the public members of QelPen that call
/// them: by row of the table that the build generates from the pen entry list
/// (<see cref="PenRows.All"/>), and, for the entries written by hand, by library function. The
/// rule tests (<see cref="PenMemberRuleTests"/>) run over every member here; a row that has no
/// members here, and does not say why, fails there. Each member is called directly: an exception
/// thrown through a reflection call can leave the runtime under Wine unable to handle the next one.
/// </summary>
internal static class PenMembers
{
    /// <summary>The key that the simulated pens take for their production-test firmware.</summary>
    internal const ushort ProductionKey = 0x5A5A;

    /// <summary>
    /// A public member over one entry: its name in test names (a setter's with "="), its library
    /// function, one call of it that the simulated library accepts, and, where the member gives or
    /// takes the row's value unchanged, how it reads or sets that value; whether it still answers
    /// once its pen has left (the identifier, which it keeps); and whether a call of it is one
    /// library call and no other, as for every row's member that needs no buffer or request.
    /// </summary>
    internal sealed record Member(string Name, string Function, Action<QelPen> Call, Func<QelPen, object>? Read = null,
        Action<QelPen, bool>? SetYesNo = null, bool AnswersOnceLeft = false, bool OneLibraryCall = true)
    {
        /// <summary>Unique among all members: a member over two entries is named with each.</summary>
        internal string Key => Name + " " + Function;
    }

    private sealed record Call(string Name, Action<QelPen> Run, Func<QelPen, object>? Read = null,
        Action<QelPen, bool>? SetYesNo = null, bool AnswersOnceLeft = false, bool OneLibraryCall = true);

    private static Call Getter(string name, Func<QelPen, object> read) => new(name, p => GC.KeepAlive(read(p)), read);

    private static Call YesNoSetter(string name, Action<QelPen, bool> set) => new(name, p => set(p, true), SetYesNo: set);

    // Each row, by name: the members that call its entry.
    private static readonly Dictionary<string, Call[]> s_byRow = new()
    {
        ["PenIdNumber"] = [new("Id", p => GC.KeepAlive(p.Id), AnswersOnceLeft: true)],
        ["PenBatteryRemainingCapacity"] = [Getter("BatteryRemainingCapacity", p => p.BatteryRemainingCapacity)],
        ["PenStrokesMemoryFree"] = [Getter("StrokesMemoryFree", p => p.StrokesMemoryFree)],
        ["PenStrokesMemoryUsed"] = [Getter("StrokesMemoryUsed", p => p.StrokesMemoryUsed)],
        ["PenAutoPowerOffDelay"] = [Getter("AutoPowerOffDelay", p => p.AutoPowerOffDelay)],
        // The setter's own call: a refusal is thrown before any task exists.
        ["PenSetAutoPowerOffDelay"] = [new("SetAutoPowerOffDelayAsync", p => GC.KeepAlive(p.SetAutoPowerOffDelayAsync(5)))],
        ["PenTotalMemory"] = [Getter("TotalMemory", p => p.TotalMemory)],
        ["PenTotalDataMemory"] = [Getter("TotalDataMemory", p => p.TotalDataMemory)],
        ["PenFirmwareVersion"] = [new("FirmwareVersion", p => GC.KeepAlive(p.FirmwareVersion))],
        ["PenPwaVersion"] = [new("PwaVersion", p => GC.KeepAlive(p.PwaVersion))],
        ["PenBatteryLevel"] = [Getter("BatteryLevel", p => p.BatteryLevel)],
        ["PenPropertiesMemoryUsed"] = [Getter("PropertiesMemoryUsed", p => p.PropertiesMemoryUsed)],
        ["PenPressureThreshold"] = [Getter("PressureThreshold", p => p.PressureThreshold)],
        ["PenTemperature"] = [Getter("Temperature", p => p.Temperature)],
        ["PenBatteryRange"] = [new("BatteryRange", p => GC.KeepAlive(p.BatteryRange))],
        ["PenPressureRange"] = [new("PressureRange", p => GC.KeepAlive(p.PressureRange))],
        ["PenIsBatteryChargerDetected"] = [Getter("IsBatteryChargerDetected", p => p.IsBatteryChargerDetected)],
        ["PenBatteryChargerType"] = [new("BatteryChargerType", p => GC.KeepAlive(p.BatteryChargerType))],
        ["PenIsBatteryRecharging"] = [Getter("IsBatteryRecharging", p => p.IsBatteryRecharging)],
        ["PenSetVibratingSystem"] = [YesNoSetter("IsVibratingSystemOn=", (p, on) => p.IsVibratingSystemOn = on)],
        ["PenIsVibratingSystemOn"] = [Getter("IsVibratingSystemOn", p => p.IsVibratingSystemOn)],
        ["PenDateTime"] = [Getter("DateTimeFileTime", p => p.DateTimeFileTime), new("DateTimeUtc", p => GC.KeepAlive(p.DateTimeUtc))],
        ["PenSetTestMode"] = [YesNoSetter("IsInTestMode=", (p, on) => p.IsInTestMode = on)],
        ["PenIsInTestMode"] = [Getter("IsInTestMode", p => p.IsInTestMode)],
        ["PenSetVibratorState"] = [YesNoSetter("IsVibrating=", (p, on) => p.IsVibrating = on)],
        ["PenIsVibrating"] = [Getter("IsVibrating", p => p.IsVibrating)],
        ["PenSetLedColor"] = [new("SetLedColor", p => p.SetLedColor(PenLed.Status, PenLedColor.Green))],
        ["PenLedColor"] = [new("GetLedColor", p => GC.KeepAlive(p.GetLedColor(PenLed.Status)))],
        ["PenSetTipState"] = [YesNoSetter("SetTipState", (p, down) => p.SetTipState(down))],
        ["PenPositioningStatistics"] = [new("PositioningStatistics", p => GC.KeepAlive(p.PositioningStatistics))],
        ["PenManufTestStatus"] = [new("ManufacturingTestStatus", p => GC.KeepAlive(p.ManufacturingTestStatus))],
        ["PenReset"] = [new("Reset", p => p.Reset()), new("ResetAsync", p => Ended(p.ResetAsync()))],
        ["PenSynchronize"] = [new("Synchronize", p => p.Synchronize()), new("SynchronizeAsync", p => Ended(p.SynchronizeAsync()))],
        ["PenClearMemory"] = [new("ClearMemory", p => p.ClearMemory()), new("ClearMemoryAsync", p => Ended(p.ClearMemoryAsync()))],
        ["PenDfuDetach"] = [new("DownloadFirmwareAsync", DownloadOneByte, OneLibraryCall: false)],
        ["PenSetProductionTestFirmware"] = [new("SetProductionTestFirmware", p => p.SetProductionTestFirmware(ProductionKey))],
        ["PenEraseProductionTestFirmware"] = [new("EraseProductionTestFirmware", p => p.EraseProductionTestFirmware(ProductionKey))],
    };

    /// <summary>The rows that no member calls on its own, and why.</summary>
    internal static IReadOnlyDictionary<string, string> WithoutMembers { get; } = new Dictionary<string, string>
    {
        ["PenDfuAbort"] = "called only to end a download that failed, whose own failure is the one thrown " +
            $"({nameof(FirmwareDownloadTests)})",
    };

    // The entries written by hand, by library function: the members that call them.
    private static readonly Dictionary<string, Call[]> s_handWritten = new()
    {
        ["QEL_PenWrite"] = [new("WriteAsync", p => GC.KeepAlive(p.WriteAsync(new byte[] { 1, 2, 3 })), OneLibraryCall: false)],
        ["QEL_PenRequest"] = [new("SendRequest", SendOneRequest, OneLibraryCall: false)],
        ["QEL_PenGetImage"] =
        [
            new("GetImage", p => p.GetImage(1, 2).Dispose(), OneLibraryCall: false),
            new("GetImageAsync", p => Ended(p.GetImageAsync(1, 2)).Dispose(), OneLibraryCall: false),
        ],
        ["QEL_DfuDownload"] = [new("DownloadFirmwareAsync", DownloadOneByte, OneLibraryCall: false)],
    };

    /// <summary>
    /// The rows whose value is a number or a yes/no that no member here reads or sets unchanged, with
    /// the test that checks how their members carry it.
    /// </summary>
    internal static IReadOnlyDictionary<string, string> ValuesCheckedElsewhere { get; } = new Dictionary<string, string>
    {
        ["PenIdNumber"] = nameof(PenManagerPenTests.IdentifierIsTheNumberAndSixteenLowercaseHexDigits),
        ["PenSetAutoPowerOffDelay"] = nameof(PenManagerPenTests.SettingTheDelayWaitsTheSettleTimeWhileTheThreadDispatches),
        ["PenFirmwareVersion"] = nameof(PenStatusTests.VersionIsTheLibrarysValueWithMajorInItsHighByte),
        ["PenPwaVersion"] = nameof(PenStatusTests.VersionIsTheLibrarysValueWithMajorInItsHighByte),
        ["PenBatteryChargerType"] = nameof(PenStatusTests.BatteryChargerTypeIsTheLibrarysByte),
        ["PenSetLedColor"] = nameof(PenStatusTests.LedColorIsTheLibrarysByteBothWays),
        ["PenLedColor"] = nameof(PenStatusTests.LedColorIsTheLibrarysByteBothWays),
        ["PenSetProductionTestFirmware"] = nameof(PenCommandTests.ProductionTestFirmwareTakesTheKeyThePenAcceptsAndRefusesAnyOther),
        ["PenEraseProductionTestFirmware"] = nameof(PenCommandTests.ProductionTestFirmwareTakesTheKeyThePenAcceptsAndRefusesAnyOther),
    };

    /// <summary>The row names that the map has members for.</summary>
    internal static IEnumerable<string> MappedRows => s_byRow.Keys;

    /// <summary>The library functions of the entries written by hand that the map has members for.</summary>
    internal static IEnumerable<string> HandWrittenFunctions => s_handWritten.Keys;

    /// <summary>The members of a row, its function the one that the generated table gives.</summary>
    internal static Member[] OfRow(PenRow row) =>
        s_byRow.TryGetValue(row.Name, out Call[]? calls) ? [.. calls.Select(call => Of(call, row.Function))] : [];

    /// <summary>Every member: those of the rows in the list's order, then those of the hand-written entries.</summary>
    internal static IReadOnlyList<Member> All { get; } =
    [
        .. PenRows.All.SelectMany(OfRow),
        .. s_handWritten.SelectMany(entry => entry.Value.Select(call => Of(call, entry.Key))),
    ];

    /// <summary>A member by its <see cref="Member.Key"/>.</summary>
    internal static Member ByKey(string key) => All.Single(member => member.Key == key);

    /// <summary>The first member over a library function.</summary>
    internal static Member ByFunction(string function) => All.First(member => member.Function == function);

    /// <summary>The first member of that name.</summary>
    internal static Member ByName(string name) => All.First(member => member.Name == name);

    /// <summary>Every member's key, as theory data.</summary>
    internal static TheoryData<string> Keys(Func<Member, bool>? which = null) =>
        new(All.Where(which ?? (_ => true)).Select(member => member.Key));

    /// <summary>The row that a member calls, or null for a hand-written entry's member.</summary>
    internal static PenRow? RowOf(Member member) =>
        PenRows.All.FirstOrDefault(row => row.Function == member.Function && OfRow(row).Any(m => m.Key == member.Key));

    /// <summary>
    /// The simulated pen's value that a row's library function reads or sets: the function's name without
    /// its prefix (QEL_PenGetFreeStrokesMemory: FreeStrokesMemory), as the simulated library names it.
    /// </summary>
    internal static string ValueName(string function)
    {
        foreach (string prefix in new[] { "QEL_PenGet", "QEL_PenSet" })
        {
            if (function.StartsWith(prefix, StringComparison.Ordinal))
            {
                return function.Substring(prefix.Length);
            }
        }
        return function;
    }

    private static Member Of(Call call, string function) =>
        new(call.Name, function, call.Run, call.Read, call.SetYesNo, call.AnswersOnceLeft, call.OneLibraryCall);

    // A manager of its creating thread makes the call within the method: the task has ended.
    private static void Ended(Task task)
    {
        Assert.True(task.IsCompleted);
        task.GetAwaiter().GetResult();
    }

    private static T Ended<T>(Task<T> task)
    {
        Assert.True(task.IsCompleted);
        return task.GetAwaiter().GetResult();
    }

    // One chunk: the download ends within the call, its failure in the task.
    private static void DownloadOneByte(QelPen pen) => Ended(pen.DownloadFirmwareAsync(new byte[] { 1 }, 0));

    private static void SendOneRequest(QelPen pen)
    {
        using var request = new PenRequest(4);
        pen.SendRequest(request);
    }
}
