using System;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Empty firmware is refused for what it is: the caller's firmware, not the address, is wrong,
/// although an empty image at address 0 would also look as if it ran past the last address.
/// </summary>
public sealed class EmptyFirmwareTests : SimulatedLibraryTest
{
    [Fact]
    public void EmptyFirmwareNamesTheFirmwareNotTheAddress()
    {
        var (manager, pen) = Track(SimulatedPen.Add(0x00a1b2c3d4e5f601));
        using (manager)
        {
            var refused = Assert.Throws<ArgumentException>(() => { _ = pen.DownloadFirmwareAsync(ReadOnlyMemory<byte>.Empty, 0, null, TestContext.Current.CancellationToken); });

            Assert.Equal("firmware", refused.ParamName);
        }
    }
}
