// Checks the packed QelcoreNet packages for what a real installation relies on:
// which native libraries each one carries, that they are Release builds that
// name no folder of the build machine, the version the commit gives them, the
// symbols that step into the repository's sources, and the metadata a registry
// expects.
// Usage: PackageCheck <feed folder> <repository> <commit> <commit time> <release version or -> [<other build folder>...]
//   the commit time in seconds since 1970 (git log -1 --format=%ct); the release version
//   is that of the commit's tag (v1.2.3 gives 1.2.3), or - for a commit without one.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;
using System.Text.Json;
using System.Text.RegularExpressions;
using Tavrex.Pen.PackageCheck;

if (args.Length < 5)
{
    Console.Error.WriteLine("usage: PackageCheck <feed folder> <repository> <commit> <commit time> <release version or -> [<other build folder>...]");
    return 2;
}
string feed = args[0];
string repository = args[1];
string commit = args[2];
DateTime committed = DateTime.UnixEpoch.AddSeconds(long.Parse(args[3], CultureInfo.InvariantCulture));
string? release = args[4] == "-" ? null : args[4];
string[] buildFolders = [repository, .. args[5..]];
string changelog = File.ReadAllText(Path.Combine(repository, "CHANGELOG.md"));

// Each package, the native libraries it must carry and the packages it depends on, no more
// and no fewer: the component brings only the logging abstractions, never a provider, and
// its hosting registration only the hosting abstractions, never a host.
(string Id, string[] Natives, string[] Dependencies)[] expected =
[
    ("QelcoreNet", ["runtimes/linux-x64/native/libQelcoreNative.so", "runtimes/linux-x64/native/libWin32Msg.so", "runtimes/win-x64/native/QelcoreNative.dll"],
        ["Microsoft.Extensions.Logging.Abstractions"]),
    ("QelcoreNet.Simulation", ["runtimes/linux-x64/native/libQelcore.so", "runtimes/win-x64/native/Qelcore.dll"], ["QelcoreNet"]),
    ("QelcoreNet.Hosting", [], ["QelcoreNet", "Microsoft.Extensions.Hosting.Abstractions"]),
];

var packages = new List<Package>();
try
{
    foreach ((string id, _, _) in expected)
    {
        packages.Add(Package.Open(feed, id));
        packages.Add(Package.Open(feed, id, ".snupkg"));
    }
    Package component = packages[0];
    var checks = new List<(string Name, Func<IEnumerable<string>> Problems)>
    {
        ($"{component.Id} holds no Qelcore library", () => component.Files.Where(IsVendorLibrary)),
    };
    foreach (Package dependent in packages.Where(p => p.Id != component.Id && p.Path.EndsWith(".nupkg", StringComparison.Ordinal)))
    {
        checks.Add(($"{dependent.Id} depends on the {component.Id} package of the same build", () =>
            DependencyVersion(dependent, component.Id) == component.Version
                ? []
                : [$"depends on {DependencyVersion(dependent, component.Id)}, packed {component.Version}"]));
    }
    foreach ((string id, string[] natives, string[] dependencies) in expected)
    {
        Package package = packages.Single(p => p.Id == id && p.Path.EndsWith(".nupkg", StringComparison.Ordinal));
        Package symbols = packages.Single(p => p.Id == id && p.Path.EndsWith(".snupkg", StringComparison.Ordinal));
        string assemblyFile = $"lib/net10.0/{id}.dll";
        // Read once, when the first check asks; a failure to read fails each check that needs it.
        var assembly = new Lazy<ManagedAssembly>(() => ManagedAssembly.Read(package.Read(assemblyFile)));
        checks.Add(($"{id} carries exactly its native libraries, for both runtimes", () =>
            Differences(package.Files.Where(f => f.StartsWith("runtimes/", StringComparison.Ordinal)), natives)));
        checks.Add(($"{id} depends on exactly its packages", () =>
            Differences(DependencyIds(package), dependencies)));
        checks.Add(($"{id}: native libraries are Release builds with relocatable run paths", () =>
            natives.SelectMany(file => NativeProblems(file, NativeBinary.Read(package.Read(file))))));
        checks.Add(($"{id}: the commit's versions: 1.0.<build>.<revision> of its time for the assembly and its file; its tag's, or a prerelease, for the package", () =>
            VersionProblems(assembly.Value, package.Version, commit, committed, release)));
        checks.Add(($"{id}: the assembly is a Release build", () =>
            assembly.Value.Optimized ? [] : ["built without optimisation"]));
        checks.Add(($"{id}: licence expression, readme, icon, project, repository and commit", () => MetadataProblems(package, commit)));
        checks.Add(($"{id}: the release notes are the changelog's entry for its version", () =>
            ReleaseNotesProblems(package, changelog)));
        checks.Add(($"{id}: the symbols package belongs to the assembly, names no build folder and links every source to the commit", () =>
            SymbolProblems(assembly.Value, ManagedAssembly.ReadPdb(symbols.Read($"lib/net10.0/{id}.pdb")), repository, commit)));
    }
    foreach (Package package in packages)
    {
        checks.Add(($"{System.IO.Path.GetFileName(package.Path)}: no file names a folder of the build machine", () =>
            package.Files.Where(f => buildFolders.Any(folder => Contains(package.Read(f), folder)))));
    }

    int failed = 0;
    foreach ((string name, Func<IEnumerable<string>> problems) in checks)
    {
        List<string> found = problems().ToList();
        Console.WriteLine(found.Count == 0 ? $"ok    {name}" : $"FAIL  {name}: {string.Join("; ", found)}");
        failed += found.Count == 0 ? 0 : 1;
    }
    Console.WriteLine($"package checks: {checks.Count - failed} passed, {failed} failed");
    return failed == 0 ? 0 : 1;
}
finally
{
    packages.ForEach(p => p.Dispose());
}

static bool IsVendorLibrary(string file) =>
    Regex.IsMatch(file, @"(^|/)(lib)?qelcore\.(dll|so|dylib)$", RegexOptions.IgnoreCase);

static IEnumerable<string> Differences(IEnumerable<string> actual, string[] expected) =>
    expected.Except(actual).Select(f => "missing " + f).Concat(actual.Except(expected).Select(f => "unexpected " + f));

static string DependencyVersion(Package package, string id) =>
    package.Metadata.Descendants().FirstOrDefault(e => e.Name.LocalName == "dependency" && (string?)e.Attribute("id") == id)
        ?.Attribute("version")?.Value ?? "(none)";

static IEnumerable<string> DependencyIds(Package package) =>
    package.Metadata.Descendants().Where(e => e.Name.LocalName == "dependency").Select(e => (string?)e.Attribute("id") ?? "(no id)").Distinct();

static IEnumerable<string> NativeProblems(string file, NativeBinary binary)
{
    foreach (string section in binary.Sections.Where(s => s.StartsWith(".debug", StringComparison.Ordinal)))
    {
        yield return $"{file} has the debug section {section}";
    }
    // Every run path is relative to the library's own folder; an absolute one
    // names the build machine, any other relative one the current folder.
    foreach (string path in binary.RunPaths.Where(p => p != "$ORIGIN" && !p.StartsWith("$ORIGIN/", StringComparison.Ordinal)))
    {
        yield return $"{file} has the run path '{path}'";
    }
}

static IEnumerable<string> VersionProblems(ManagedAssembly assembly, string packageVersion, string commit, DateTime committed, string? release)
{
    // The numbers a 1.0.* assembly version gets for a build at the moment of the commit.
    TimeSpan since2000 = committed - new DateTime(2000, 1, 1, 0, 0, 0, DateTimeKind.Utc);
    var expected = new Version(1, 0, (int)since2000.TotalDays, (int)(since2000.Ticks % TimeSpan.TicksPerDay / TimeSpan.TicksPerSecond / 2));
    if (assembly.Version != expected)
    {
        yield return $"assembly version {assembly.Version}, the commit's {expected}";
    }
    if (assembly.FileVersion != assembly.Version.ToString())
    {
        yield return $"assembly {assembly.Version}, file {assembly.FileVersion}";
    }
    if (assembly.InformationalVersion != $"{packageVersion}+{commit}")
    {
        yield return $"informational version {assembly.InformationalVersion}, package {packageVersion} of commit {commit}";
    }
    if (release is not null && packageVersion != release)
    {
        yield return $"package {packageVersion} of a commit tagged {release}";
    }
    // A commit after the last tag, or in a clone without tags, is a prerelease.
    if (release is null && !packageVersion.Contains('-', StringComparison.Ordinal))
    {
        yield return $"package {packageVersion} of an untagged commit is no prerelease";
    }
}

static IEnumerable<string> MetadataProblems(Package package, string commit)
{
    XElementValue license = new(package.Element("license"));
    if (license.Attribute("type") != "expression" || license.Text == "")
    {
        yield return "no licence expression";
    }
    foreach (string element in new[] { "readme", "icon" })
    {
        string file = package.Value(element);
        if (file == "" || !package.Files.Contains(file))
        {
            yield return $"{element} '{file}' is not in the package";
        }
    }
    if (package.Value("icon") is { Length: > 0 } icon && package.Files.Contains(icon) &&
        !package.Read(icon).AsSpan().StartsWith(new byte[] { 0x89, (byte)'P', (byte)'N', (byte)'G', 0x0D, 0x0A, 0x1A, 0x0A }))
    {
        yield return $"icon '{icon}' is not a PNG image";
    }
    if (!package.Value("projectUrl").StartsWith("https://", StringComparison.Ordinal))
    {
        yield return $"project URL '{package.Value("projectUrl")}'";
    }
    XElementValue source = new(package.Element("repository"));
    if (!source.Attribute("url").StartsWith("https://", StringComparison.Ordinal))
    {
        yield return $"repository URL '{source.Attribute("url")}'";
    }
    if (source.Attribute("commit") != commit)
    {
        yield return $"repository commit '{source.Attribute("commit")}', built from {commit}";
    }
}

// The changelog's entry for the package's version, or its Unreleased entry for a version without one:
// the lines from its "## [version]" heading to the next heading or the link definitions at the end.
static IEnumerable<string> ReleaseNotesProblems(Package package, string changelog)
{
    string[] lines = changelog.ReplaceLineEndings("\n").Split('\n');
    int Heading(string version) => Array.FindIndex(lines, l => l.StartsWith($"## [{version}]", StringComparison.Ordinal));
    int start = Heading(package.Version) is int own and >= 0 ? own : Heading("Unreleased");
    if (start < 0)
    {
        yield return $"the changelog has neither an entry for {package.Version} nor an Unreleased one";
        yield break;
    }
    IEnumerable<string> entry = lines.Skip(start + 1).TakeWhile(l => !l.StartsWith("## ", StringComparison.Ordinal) && !Regex.IsMatch(l, @"^\[[^\]]+\]: "));
    string expected = string.Join("\n", entry).Trim();
    string notes = package.Value("releaseNotes").ReplaceLineEndings("\n").Trim();
    if (notes != expected)
    {
        yield return $"release notes '{notes}', the changelog's entry '{expected}'";
    }
}

// Every source is either carried by the symbols (a generated one) or linked to the file of the same
// path at the commit in the repository, and the link points there.
static IEnumerable<string> SymbolProblems(ManagedAssembly assembly, SymbolFile pdb, string repository, string commit)
{
    if (pdb.Id != assembly.PdbId)
    {
        yield return $"symbols {pdb.Id}, assembly expects {assembly.PdbId}";
    }
    foreach (string path in pdb.Documents.Append(assembly.PdbPath).Where(p => !p.StartsWith("/_/", StringComparison.Ordinal)))
    {
        yield return $"names '{path}'";
    }
    if (pdb.SourceLink == "")
    {
        yield return "no source link data";
        yield break;
    }
    Dictionary<string, string> links = JsonDocument.Parse(pdb.SourceLink).RootElement.GetProperty("documents")
        .EnumerateObject().ToDictionary(p => p.Name, p => p.Value.GetString() ?? "");
    string expectedLink = $"https://raw.githubusercontent.com/tavrex/QelcoreNet/{commit}/*";
    if (links.Count != 1 || !links.TryGetValue("/_/*", out string? link) || link != expectedLink)
    {
        yield return $"source link {pdb.SourceLink}, expected /_/* to {expectedLink}";
    }
    foreach (string document in pdb.Documents.Except(pdb.Embedded))
    {
        string relative = document.StartsWith("/_/", StringComparison.Ordinal) ? document["/_/".Length..] : document;
        if (!File.Exists(Path.Combine(repository, relative)))
        {
            yield return $"'{document}' is neither carried by the symbols nor a file of the repository";
        }
    }
}

static bool Contains(byte[] data, string text) =>
    data.AsSpan().IndexOf(Encoding.UTF8.GetBytes(text)) >= 0 || data.AsSpan().IndexOf(Encoding.Unicode.GetBytes(text)) >= 0;

/// <summary>An optional manifest element's text and attributes, empty when it is absent.</summary>
internal readonly record struct XElementValue(System.Xml.Linq.XElement? Element)
{
    internal string Text => Element?.Value ?? "";

    internal string Attribute(string name) => Element?.Attribute(name)?.Value ?? "";
}
