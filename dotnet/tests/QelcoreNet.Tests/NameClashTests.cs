using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using Tavrex.Pen.Simulation;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// `using Tavrex.Pen;` beside what a stock Windows Forms or WPF file imports: no public type
/// of the component may share a name with one of theirs, or every use of it is ambiguous.
/// The desktop types are read from the Windows Desktop reference assemblies (metadata only).
/// </summary>
public sealed class NameClashTests
{
    // The namespaces that Windows Forms' implicit usings and WPF's item templates import.
    private static readonly string[] s_desktopNamespaces =
    [
        "System.Drawing", "System.Windows.Forms",
        "System.Windows", "System.Windows.Controls", "System.Windows.Data", "System.Windows.Documents",
        "System.Windows.Input", "System.Windows.Media", "System.Windows.Media.Imaging",
        "System.Windows.Navigation", "System.Windows.Shapes",
    ];

    [Fact]
    public void NoPublicTypeSharesANameWithOneThatDesktopProjectsImport()
    {
        HashSet<string> desktop = DesktopTypeNames();
        Assert.Contains("Pen", desktop); // the reading finds the clash the component once had

        var clashes = ComponentTypes().Where(t => desktop.Contains(SimpleName(t.Name))).Select(t => t.FullName).ToList();

        Assert.Empty(clashes);
    }

    [Fact]
    public void NoPublicTypeIsNamedAfterItsOwnNamespace()
    {
        var named = ComponentTypes().Where(t => t.Namespace!.Split('.')[^1] == SimpleName(t.Name)).Select(t => t.FullName);

        Assert.Empty(named);
    }

    private static IEnumerable<Type> ComponentTypes() =>
        typeof(QelNet).Assembly.GetExportedTypes().Concat(typeof(SimulatedLibrary).Assembly.GetExportedTypes());

    private static string SimpleName(string name) => name.Split('`')[0];

    private static HashSet<string> DesktopTypeNames()
    {
        string folder = AppContext.GetData("Tavrex.Pen.Tests.WindowsDesktopReference") as string
            ?? throw new InvalidOperationException("The test project names no Windows Desktop reference folder.");
        var names = new HashSet<string>(StringComparer.Ordinal);
        foreach (string path in Directory.EnumerateFiles(folder, "*.dll"))
        {
            using var pe = new PEReader(File.OpenRead(path));
            if (!pe.HasMetadata)
            {
                continue;
            }

            MetadataReader reader = pe.GetMetadataReader();
            foreach (TypeDefinitionHandle handle in reader.TypeDefinitions)
            {
                TypeDefinition type = reader.GetTypeDefinition(handle);
                if ((type.Attributes & System.Reflection.TypeAttributes.VisibilityMask) == System.Reflection.TypeAttributes.Public &&
                    s_desktopNamespaces.Contains(reader.GetString(type.Namespace)))
                {
                    names.Add(SimpleName(reader.GetString(type.Name)));
                }
            }
        }

        return names;
    }
}
