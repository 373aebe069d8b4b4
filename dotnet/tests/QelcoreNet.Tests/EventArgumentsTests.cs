using System;
using System.Collections.Generic;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>The arguments of the manager's events, which an application may make for its own tests: none without its pen.</summary>
public sealed class EventArgumentsTests : SimulatedLibraryTest
{
    private static readonly Dictionary<string, Func<EventArgs>> s_withoutPen = new()
    {
        [nameof(PenEventArgs)] = () => new PenEventArgs(null!),
        [nameof(PenErrorEventArgs)] = () => new PenErrorEventArgs(null!, -1),
        [nameof(PenRawDataEventArgs)] = () => new PenRawDataEventArgs(null!, new byte[] { 1 }, isEndOfData: true),
        [nameof(PenWriteAcknowledgedEventArgs)] = () => new PenWriteAcknowledgedEventArgs(null!, default),
    };

    public static TheoryData<string> Kinds => new(s_withoutPen.Keys);

    [Theory]
    [MemberData(nameof(Kinds))]
    public void ArgumentsWithoutTheirPenAreRefusedByName(string kind)
    {
        var refused = Assert.Throws<ArgumentNullException>(s_withoutPen[kind]);
        Assert.Equal("pen", refused.ParamName);
    }
}
