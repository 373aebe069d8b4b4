using System;
using System.Collections.Generic;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Xml.Linq;

namespace Tavrex.Pen.PackageCheck;

/// <summary>One package file: its entries and its manifest.</summary>
internal sealed class Package : IDisposable
{
    private readonly ZipArchive m_archive;

    private Package(string path)
    {
        Path = path;
        m_archive = ZipFile.OpenRead(path);
        ZipArchiveEntry nuspec = m_archive.Entries.Single(e => !e.FullName.Contains('/') && e.FullName.EndsWith(".nuspec", StringComparison.Ordinal));
        using Stream stream = nuspec.Open();
        Metadata = XDocument.Load(stream).Root!.Elements().Single(e => e.Name.LocalName == "metadata");
    }

    internal string Path { get; }

    internal XElement Metadata { get; }

    internal string Id => Value("id");

    internal string Version => Value("version");

    /// <summary>The entries a package manager installs: everything but the packaging's own parts.</summary>
    internal IEnumerable<string> Files =>
        m_archive.Entries.Select(e => e.FullName)
            .Where(n => n != "[Content_Types].xml" && !n.StartsWith("_rels/", StringComparison.Ordinal) && !n.StartsWith("package/", StringComparison.Ordinal));

    /// <summary>The package <paramref name="id"/> (its symbols package with <paramref name="extension"/> ".snupkg") in the feed.</summary>
    internal static Package Open(string feed, string id, string extension = ".nupkg")
    {
        // "QelcoreNet.1.0.…" but not "QelcoreNet.Simulation.1.0.…": the version starts with a digit.
        string[] found = Directory.GetFiles(feed, id + ".*" + extension)
            .Where(f => char.IsAsciiDigit(System.IO.Path.GetFileName(f)[id.Length + 1]))
            .ToArray();
        if (found.Length != 1)
        {
            throw new InvalidOperationException($"expected one {id}{extension} in {feed}, found {found.Length}");
        }
        return new Package(found[0]);
    }

    internal string Value(string element) =>
        Metadata.Elements().SingleOrDefault(e => e.Name.LocalName == element)?.Value ?? "";

    internal XElement? Element(string element) =>
        Metadata.Elements().SingleOrDefault(e => e.Name.LocalName == element);

    internal byte[] Read(string file)
    {
        ZipArchiveEntry entry = m_archive.GetEntry(file) ?? throw new FileNotFoundException($"{file} is not in {Path}");
        using Stream stream = entry.Open();
        using var copy = new MemoryStream();
        stream.CopyTo(copy);
        return copy.ToArray();
    }

    public void Dispose() => m_archive.Dispose();
}
