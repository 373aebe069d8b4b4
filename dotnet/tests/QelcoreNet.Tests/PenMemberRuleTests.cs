using System;
using System.Linq;
using Tavrex.Pen.Interop;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The rules that every public member of QelPen over a native pen entry keeps, each written once over
/// the members of <see cref="PenMembers"/>: one call of its library function; a refusal thrown as its
/// named error, naming the function and the pen, that changes nothing; a pen that has left refused
/// as the library refuses it; no call from another thread or after the manager's disposal; and a
/// number or yes/no carried as the library holds it. A row of the pen entry list without its members
/// fails the first test.
/// </summary>
public sealed class PenMemberRuleTests : SimulatedLibraryTest
{
    private const ulong PenId = 0x11;

    private static readonly Type[] s_numbers = [typeof(byte), typeof(ushort), typeof(uint), typeof(ulong), typeof(int)];

    // The simulated pen's settings and counts that a refused call or one refused before the library
    // must leave as they were.
    private static readonly string[] s_settings =
    [
        "VibratingSystem", "TestMode", "VibratorState", "TipState", "LedColor2", "AutoPowerOffDelay", "ProductionTestFW",
        "ResetCount", "SynchronizeCount", "ClearMemoryCount", "RequestCount", "DfuBytes", "DfuDetached",
    ];

    private static ulong[] Settings(SimulatedPen simulated) => [.. s_settings.Select(name => simulated[name])];

    public static TheoryData<string> Members => PenMembers.Keys();

    public static TheoryData<string, bool> MembersOfALeavingPen =>
        new(PenMembers.All.SelectMany(member => new[] { (member.Key, false), (member.Key, true) }));

    public static TheoryData<string> NumberGetters =>
        PenMembers.Keys(member => member.Read is not null && PenMembers.RowOf(member)!.ValueType != typeof(bool));

    public static TheoryData<string> YesNoGetters =>
        PenMembers.Keys(member => member.Read is not null && PenMembers.RowOf(member)!.ValueType == typeof(bool));

    public static TheoryData<string> YesNoSetters => PenMembers.Keys(member => member.SetYesNo is not null);

    // Calls that the members make besides their entry's (a request's, a buffer's) are counted by
    // their own tests: of those members only their function's calls are compared.
    private static int CallsOf(PenMembers.Member member) =>
        member.OneLibraryCall ? (int)SimulatedLibrary.TotalCalls : SimulatedLibrary.CallCount(member.Function);

    [Fact]
    public void EveryRowHasItsMembersOrSaysWhyItHasNone()
    {
        string[] rows = [.. PenRows.All.Select(row => row.Name)];

        Assert.Equal(rows.Order(), PenMembers.MappedRows.Concat(PenMembers.WithoutMembers.Keys).Order());
        Assert.All(rows, row => Assert.True(PenMembers.OfRow(PenRows.All.Single(r => r.Name == row)).Length > 0
            || PenMembers.WithoutMembers.ContainsKey(row), row));
        // A hand-written entry stays out of the list, and out of the rows' part of the map.
        Assert.Empty(PenMembers.HandWrittenFunctions.Intersect(PenRows.All.Select(row => row.Function)));
    }

    // A row's number or yes/no is read or set unchanged by one of its members here, for the value
    // tests below, or carried in a way of its own that the test named checks.
    [Fact]
    public void EveryRowOfANumberOrYesNoHasItsValueTest()
    {
        foreach (PenRow row in PenRows.All.Where(row => row.ValueType is { } type && (type == typeof(bool) || s_numbers.Contains(type))))
        {
            bool carried = PenMembers.OfRow(row).Any(member => member.Read is not null || member.SetYesNo is not null);
            Assert.True(carried != PenMembers.ValuesCheckedElsewhere.ContainsKey(row.Name),
                $"{row.Name}: a member that reads or sets its value unchanged, or the test that checks it, and not both");
        }
        Assert.All(PenMembers.ValuesCheckedElsewhere.Keys, name => Assert.Contains(PenRows.All, row => row.Name == name));
    }

    [Theory]
    [MemberData(nameof(Members))]
    public void EachMemberMakesOneCallOfItsLibraryFunction(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        var (manager, pen) = Track(SimulatedPen.Add(PenId));
        using (manager)
        {
            int calls = SimulatedLibrary.CallCount(member.Function);
            uint total = SimulatedLibrary.TotalCalls;

            member.Call(pen);

            Assert.Equal(calls + 1, SimulatedLibrary.CallCount(member.Function));
            if (member.OneLibraryCall)
            {
                Assert.Equal(total + 1, SimulatedLibrary.TotalCalls);
            }
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        }
    }

    [Theory]
    [MemberData(nameof(Members))]
    public void EachMemberRefusedByTheLibraryThrowsItsNamedErrorNamingItAndChangesNothing(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            ulong[] before = Settings(simulated);
            foreach (QelError error in new[] { QelError.NotConnected, QelError.PenRemoved, QelError.Device })
            {
                SimulatedLibrary.FailNext(member.Function, (int)error);

                var failure = Assert.Throws<QelException>(() => member.Call(pen));

                Assert.Equal((error, member.Function, PenId), (failure.Error, failure.Operation, failure.PenId));
            }
            Assert.Equal(before, Settings(simulated));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Buffer));
        }
    }

    // Not a fault injected: the pen that has left is refused by the library itself, or, once removed,
    // as the library refuses a removed pen. It keeps its identifier and name.
    [Theory]
    [MemberData(nameof(MembersOfALeavingPen))]
    public void EachMemberOfAPenThatHasLeftThrowsTheNamedError(string key, bool removed)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        SimulatedPen simulated = SimulatedPen.Add(PenId, "leaving");
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            Leave(simulated, removed);

            if (member.AnswersOnceLeft)
            {
                member.Call(pen);
            }
            else
            {
                QelError expected = removed ? QelError.PenRemoved : QelError.NotConnected;
                Assert.Equal(expected, Assert.Throws<QelException>(() => member.Call(pen)).Error);
            }
            Assert.False(pen.IsConnected);
            Assert.Equal(("leaving", PenId), (pen.Name, pen.Id));
            Assert.Equal(0u, SimulatedLibrary.OpenHandlesOf(SimulatedHandleKind.Request));
        }
    }

    [Theory]
    [MemberData(nameof(Members))]
    public void EachMemberOnAnotherThreadThrowsInvalidOperationAndAsksNothing(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            int calls = CallsOf(member);
            ulong[] before = Settings(simulated);

            Exception? failure = EndedThread.Run(() => member.Call(pen));

            Assert.IsType<InvalidOperationException>(failure);
            Assert.Equal(calls, CallsOf(member));
            Assert.Equal(before, Settings(simulated));
        }
    }

    [Theory]
    [MemberData(nameof(Members))]
    public void EachMemberAfterDisposeThrowsObjectDisposedAndAsksNothing(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        var (manager, pen) = Track(SimulatedPen.Add(PenId));
        manager.Dispose();
        int calls = CallsOf(member);

        Assert.Throws<ObjectDisposedException>(() => member.Call(pen));
        Assert.Equal(calls, CallsOf(member));
    }

    private static ulong MaxOf(Type type) => Convert.ToUInt64(type.GetField("MaxValue")!.GetValue(null), null);

    [Theory]
    [MemberData(nameof(NumberGetters))]
    public void ValueIsTheLibrarysOfItsWidthAskedAtEachCall(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        Type type = PenMembers.RowOf(member)!.ValueType!;
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            foreach (ulong v in new[] { 0UL, 7UL, MaxOf(type) - 1, MaxOf(type) })
            {
                simulated[PenMembers.ValueName(member.Function)] = v;
                int calls = SimulatedLibrary.CallCount(member.Function);
                uint total = SimulatedLibrary.TotalCalls;
                object read = member.Read!(pen);
                Assert.IsType(type, read);
                Assert.Equal(v, Convert.ToUInt64(read, null));
                Assert.Equal(calls + 1, SimulatedLibrary.CallCount(member.Function));
                Assert.Equal(total + 1, SimulatedLibrary.TotalCalls);
            }
        }
    }

    // The library's yes/no is a 32-bit number.
    [Theory]
    [MemberData(nameof(YesNoGetters))]
    public void YesNoValueIsTrueForAnyNumberButZero(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            foreach (ulong v in new ulong[] { 0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0 })
            {
                simulated[PenMembers.ValueName(member.Function)] = v;
                Assert.Equal(v != 0, Assert.IsType<bool>(member.Read!(pen)));
            }
        }
    }

    [Theory]
    [MemberData(nameof(YesNoSetters))]
    public void YesNoSettingReachesTheLibraryAsOneOrZero(string key)
    {
        PenMembers.Member member = PenMembers.ByKey(key);
        string value = PenMembers.ValueName(member.Function);
        SimulatedPen simulated = SimulatedPen.Add(PenId);
        var (manager, pen) = Track(simulated);
        using (manager)
        {
            simulated[value] = 0xFFFFFFFF;
            foreach (bool on in new[] { false, true, true, false, true })
            {
                member.SetYesNo!(pen, on);
                Assert.Equal(on ? 1UL : 0UL, simulated[value]);
            }
        }
    }
}
