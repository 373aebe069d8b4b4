using System.Collections.Generic;
using System.Collections.Immutable;
using System.IO;
using System.Linq;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.Text;

namespace Tavrex.Pen.Generators;

/// <summary>
/// Makes the .NET imports and proxies of the pen entries from the row list PenEntries.h,
/// an additional file of the project. A row that cannot be read, that stands inside a
/// preprocessor condition or whose name C# cannot take is a build error at its line.
/// </summary>
[Generator(LanguageNames.CSharp)]
public sealed class PenEntriesGenerator : IIncrementalGenerator
{
    private const string ListFile = "PenEntries.h";
    private const string Category = "QelcoreNet.PenEntries";

    private static readonly DiagnosticDescriptor s_noList = Error("QELGEN001",
        "No pen entry list", "The project has no additional file " + ListFile + ", whose rows make the pen entries' imports");

    private static readonly DiagnosticDescriptor s_unknownKind = Error("QELGEN002", "Unknown kind of pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_unknownType = Error("QELGEN003", "Unknown type in a pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_malformed = Error("QELGEN004", "Malformed pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_noMirror = Error("QELGEN005",
        "Record struct without its .NET mirror",
        "The row's type {0} has no .NET mirror: a struct " + InteropNames.Namespace + ".{0}");

    private static readonly DiagnosticDescriptor s_conditional = Error("QELGEN006",
        "Pen entry row inside a preprocessor condition", "{0}");

    private static readonly DiagnosticDescriptor s_nameTaken = Error("QELGEN007",
        "Pen entry row whose name C# cannot take", "{0}");

    /// <inheritdoc/>
    public void Initialize(IncrementalGeneratorInitializationContext context)
    {
        IncrementalValueProvider<ImmutableArray<(string Path, string Text)>> lists = context.AdditionalTextsProvider
            .Where(file => Path.GetFileName(file.Path) == ListFile)
            .Select((file, cancel) => (file.Path, file.GetText(cancel)?.ToString() ?? ""))
            .Collect();
        IncrementalValueProvider<(string Mirrors, string Proxies, string Imports)> names = context.CompilationProvider
            .Select((compilation, _) => (InteropNames.Mirrors(compilation),
                InteropNames.TakenByProxies(compilation), InteropNames.TakenByImports(compilation)));
        context.RegisterSourceOutput(lists.Combine(names), static (output, input) => Emit(output, input.Left, input.Right));
    }

    private static void Emit(SourceProductionContext output, ImmutableArray<(string Path, string Text)> lists,
        (string Mirrors, string Proxies, string Imports) names)
    {
        if (lists.Length == 0)
        {
            output.ReportDiagnostic(Diagnostic.Create(s_noList, Location.None));
            return;
        }
        (string path, string text) = lists[0];
        PenEntryList list = PenEntryList.Parse(text);
        foreach (PenEntryError error in list.Errors)
        {
            output.ReportDiagnostic(Diagnostic.Create(Descriptor(error.Fault), At(path, text, error.Line), error.Message));
        }
        HashSet<string> mirrors = InteropNames.Split(names.Mirrors);
        HashSet<string> proxies = InteropNames.Split(names.Proxies);
        HashSet<string> imports = InteropNames.Split(names.Imports);
        // A row whose members would not compile is left out, so that the error at its line is the build's only one.
        var sound = new List<PenEntryRow>();
        foreach (PenEntryRow row in list.Rows)
        {
            if (row.ValueType is { } record && PenEntryList.IsRecord(record) && !mirrors.Contains(record))
            {
                output.ReportDiagnostic(Diagnostic.Create(s_noMirror, At(path, text, row.Line), record));
            }
            else if (NameTaken(row.Name, proxies, imports) is { } taken)
            {
                output.ReportDiagnostic(Diagnostic.Create(s_nameTaken, At(path, text, row.Line), taken));
            }
            else
            {
                sound.Add(row);
            }
        }
        output.AddSource("PenEntries.g.cs", PenEntrySource.Of(sound));
    }

    // Why C# cannot have the row's proxy NativeProxy.<name> or its import NativeMethods.QelNet_<name>,
    // which C can have; null when it can.
    private static string? NameTaken(string name, HashSet<string> proxies, HashSet<string> imports)
    {
        string import = PenEntrySource.ImportOf(name);
        return InteropNames.IsKeyword(name)
            ? $"the row's name {name} is a C# keyword, which its proxy {InteropNames.ProxyClass}.{name} cannot be named"
            : proxies.Contains(name)
            ? $"{InteropNames.ProxyClass} already has the name {name}, a member written by hand or a type of " +
                $"{InteropNames.Namespace}: the row's proxy would clash with it or hide it"
            : imports.Contains(import)
            ? $"{InteropNames.ImportClass} already has a member {import} written by hand, which the row's import would clash with"
            : null;
    }

    private static DiagnosticDescriptor Descriptor(PenEntryFault fault) => fault switch
    {
        PenEntryFault.UnknownKind => s_unknownKind,
        PenEntryFault.UnknownType => s_unknownType,
        PenEntryFault.Conditional => s_conditional,
        _ => s_malformed,
    };

    // The whole of the line, from 1, as the place of a diagnostic.
    private static Location At(string path, string text, int line)
    {
        SourceText source = SourceText.From(text);
        TextLine at = source.Lines[System.Math.Min(line, source.Lines.Count) - 1];
        return Location.Create(path, at.Span, source.Lines.GetLinePositionSpan(at.Span));
    }

    private static DiagnosticDescriptor Error(string id, string title, string message) =>
        new(id, title, message, Category, DiagnosticSeverity.Error, isEnabledByDefault: true);
}
