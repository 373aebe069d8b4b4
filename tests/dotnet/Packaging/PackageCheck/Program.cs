// Checks the packed QelcoreNet packages for what a real installation relies on:
// which native libraries each one carries, that they are Release builds that
// name no folder of the build machine, and the metadata a registry expects.
// Usage: PackageCheck <feed folder> <folder of the build machine>...
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Text.RegularExpressions;
using Tavrex.Pen.PackageCheck;

if (args.Length < 2)
{
    Console.Error.WriteLine("usage: PackageCheck <feed folder> <folder of the build machine>...");
    return 2;
}
string feed = args[0];
string[] buildFolders = args[1..];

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
        checks.Add(($"{id}: one version for the assembly, its file, its informational version and the package", () =>
            VersionProblems(assembly.Value, package.Version)));
        checks.Add(($"{id}: the assembly is a Release build", () =>
            assembly.Value.Optimized ? [] : ["built without optimisation"]));
        checks.Add(($"{id}: licence expression, readme and repository", () => MetadataProblems(package)));
        checks.Add(($"{id}: the symbols package belongs to the assembly and names no build folder", () =>
            SymbolProblems(assembly.Value, symbols.Read($"lib/net10.0/{id}.pdb"))));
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

static IEnumerable<string> VersionProblems(ManagedAssembly assembly, string packageVersion)
{
    Version version = assembly.Version;
    if (version.Major != 1 || version.Minor != 0)
    {
        yield return $"assembly version {version} is not 1.0.*";
    }
    if (assembly.FileVersion != version.ToString() || assembly.InformationalVersion != version.ToString())
    {
        yield return $"assembly {version}, file {assembly.FileVersion}, informational {assembly.InformationalVersion}";
    }
    // NuGet writes a version whose fourth part is 0 with three parts.
    string packed = version.Revision == 0 ? version.ToString(3) : version.ToString();
    if (packageVersion != packed)
    {
        yield return $"package {packageVersion}, assembly {version}";
    }
}

static IEnumerable<string> MetadataProblems(Package package)
{
    XElementValue license = new(package.Element("license"));
    if (license.Attribute("type") != "expression" || license.Text == "")
    {
        yield return "no licence expression";
    }
    string readme = package.Value("readme");
    if (readme == "" || !package.Files.Contains(readme))
    {
        yield return $"readme '{readme}' is not in the package";
    }
    string repository = new XElementValue(package.Element("repository")).Attribute("url");
    if (!repository.StartsWith("https://", StringComparison.Ordinal))
    {
        yield return $"repository URL '{repository}'";
    }
}

static IEnumerable<string> SymbolProblems(ManagedAssembly assembly, byte[] pdb)
{
    (Guid id, IReadOnlyList<string> documents) = ManagedAssembly.ReadPdb(pdb);
    if (id != assembly.PdbId)
    {
        yield return $"symbols {id}, assembly expects {assembly.PdbId}";
    }
    foreach (string path in documents.Append(assembly.PdbPath).Where(p => !p.StartsWith("/_/", StringComparison.Ordinal)))
    {
        yield return $"names '{path}'";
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
