using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.IO;
using System.Linq;
using Tavrex.Pen.Interop;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// Where the vendor's library is looked for: the folders in their order, the error that names
/// them, and the settings an application gives before the library is loaded.
/// </summary>
public sealed class QelcoreLibraryTests : SimulatedLibraryTest
{
    private const string NotFound = "The pen-access library Qelcore was not found.";

    // Cases are written with "/" between folders, "|" between entries and {R} for the root of a
    // fully qualified path, so that the one table holds on Linux and on Windows.
    [Theory]
    [InlineData("{R}app", "{R}app/runtimes/native", null, null, null, "{R}app|{R}app/runtimes/native")]
    [InlineData("{R}app/", "{R}app", null, null, null, "{R}app")] // a build for one runtime
    [InlineData("{R}app", "{R}app/native", "{R}vendor/", "{R}system", null, "{R}app|{R}app/native|{R}vendor|{R}system")]
    [InlineData("{R}app", "{R}app/native", null, "{R}system", "", "{R}app|{R}app/native|{R}system")]
    [InlineData("{R}app", "{R}app/native", "{R}vendor", "{R}system", "{R}path1|.||docs|../up|{R}vendor|{R}system/|{R}path2",
        "{R}app|{R}app/native|{R}vendor|{R}system|{R}path1|{R}path2")]
    public void VendorFoldersAreTheNamedOnesThenTheSearchPathsFullyQualifiedOnesEachOnce(string application,
        string nativeHalf, string? vendor, string? system, string? searchPath, string expected)
    {
        IReadOnlyList<string> folders = NativeLibraryLocator.VendorFolders(Expand(application), Expand(nativeHalf),
            Expand(vendor), Expand(system), searchPath is null ? null : string.Join(Path.PathSeparator, List(searchPath)));

        Assert.Equal(List(expected), folders);
    }

    [Theory]
    [InlineData("{R}app", "{R}app", null, "{R}app|{R}app/runtimes/rid/native")]
    [InlineData("{R}plugin", "{R}app/", "{R}app||.|{R}extracted", "{R}plugin|{R}plugin/runtimes/rid/native|{R}app|{R}app/runtimes/rid/native|{R}extracted")]
    [InlineData("", "{R}app", "bundle|{R}extracted/", "{R}app|{R}app/runtimes/rid/native|{R}extracted")] // single file, native AOT
    public void NativeHalfFoldersAreTheAssemblysTheApplicationsThenTheHostsFullyQualifiedOnesEachOnce(
        string assembly, string application, string? hostFolders, string expected)
    {
        IReadOnlyList<string> folders = NativeLibraryLocator.NativeHalfFolders(Expand(assembly), Expand(application), "rid",
            hostFolders is null ? null : string.Join(Path.PathSeparator, List(hostFolders)));

        Assert.Equal(List(expected), folders);
    }

    [Theory]
    [InlineData("{R}app", false)]
    [InlineData("{R}app|{R}app/native|{R}vendor|{R}path", true)]
    public void NotFoundErrorNamesEveryFolderSearchedAndWhetherTheSearchPathWas(string searched, bool searchedPath)
    {
        IReadOnlyList<string> folders = List(searched);

        string message = NativeLibraryLocator.NotFoundMessage("Qelcore.dll", folders, searchedPath);

        Assert.StartsWith(NotFound, message, StringComparison.Ordinal);
        Assert.All(folders, folder => Assert.Contains($"in {folder}", message, StringComparison.Ordinal));
        Assert.Contains("never in the current folder", message, StringComparison.Ordinal);
        Assert.Contains(nameof(QelcoreLibrary.VendorDirectory), message, StringComparison.Ordinal);
        Assert.Equal(!searchedPath, message.Contains(nameof(QelcoreLibrary.SearchSystemPath), StringComparison.Ordinal));
    }

    [Theory]
    [InlineData("")]
    [InlineData("vendor")]
    [InlineData("./vendor")]
    [InlineData("../vendor/lib")]
    public void VendorDirectoryMustBeFullyQualified(string folder)
    {
        var refused = Assert.Throws<ArgumentException>(() => QelcoreLibrary.VendorDirectory = folder);

        Assert.Contains($"\"{folder}\"", refused.Message, StringComparison.Ordinal);
        Assert.Null(QelcoreLibrary.VendorDirectory);
    }

    [Fact]
    public void SettingsAreRefusedOnceTheLibraryIsLoaded()
    {
        // The base class has used the simulation, which loaded the library.
        var vendor = Assert.Throws<InvalidOperationException>(() => QelcoreLibrary.VendorDirectory = Expand("{R}vendor"));
        var searchPath = Assert.Throws<InvalidOperationException>(() => QelcoreLibrary.SearchSystemPath = true);

        Assert.Contains("already been loaded, from ", vendor.Message, StringComparison.Ordinal);
        Assert.Contains(OperatingSystem.IsWindows() ? "Qelcore.dll" : "libQelcore.so", vendor.Message, StringComparison.Ordinal);
        Assert.Equal(vendor.Message, searchPath.Message);
        Assert.Null(QelcoreLibrary.VendorDirectory);
        Assert.False(QelcoreLibrary.SearchSystemPath);
    }

    [return: NotNullIfNotNull(nameof(folder))]
    private static string? Expand(string? folder) => folder?
        .Replace("{R}", OperatingSystem.IsWindows() ? @"C:\" : "/", StringComparison.Ordinal)
        .Replace('/', Path.DirectorySeparatorChar);

    private static List<string> List(string entries) => entries.Split('|').Select(entry => Expand(entry)).ToList();
}
