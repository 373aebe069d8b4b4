using System.Collections.Generic;
using System.Collections.Immutable;
using System.IO;
using System.Linq;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.Text;

namespace Tavrex.Pen.Generators;

/// <summary>
/// Makes the .NET imports and proxies of the pen entries from the row list PenEntries.h,
/// an additional file of the project. A row that cannot be read is a build error at its line.
/// </summary>
[Generator(LanguageNames.CSharp)]
public sealed class PenEntriesGenerator : IIncrementalGenerator
{
    private const string ListFile = "PenEntries.h";
    private const string MirrorNamespace = "Tavrex.Pen.Interop";
    private const string Category = "QelcoreNet.PenEntries";

    private static readonly DiagnosticDescriptor s_noList = Error("QELGEN001",
        "No pen entry list", "The project has no additional file " + ListFile + ", whose rows make the pen entries' imports");

    private static readonly DiagnosticDescriptor s_unknownKind = Error("QELGEN002", "Unknown kind of pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_unknownType = Error("QELGEN003", "Unknown type in a pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_malformed = Error("QELGEN004", "Malformed pen entry row", "{0}");

    private static readonly DiagnosticDescriptor s_noMirror = Error("QELGEN005",
        "Record struct without its .NET mirror",
        "The row's type {0} has no .NET mirror: a struct " + MirrorNamespace + ".{0}");

    /// <inheritdoc/>
    public void Initialize(IncrementalGeneratorInitializationContext context)
    {
        IncrementalValueProvider<ImmutableArray<(string Path, string Text)>> lists = context.AdditionalTextsProvider
            .Where(file => Path.GetFileName(file.Path) == ListFile)
            .Select((file, cancel) => (file.Path, file.GetText(cancel)?.ToString() ?? ""))
            .Collect();
        // The names of the mirrors, as one text so that the step is cached while they stay.
        IncrementalValueProvider<string> mirrors = context.CompilationProvider.Select((compilation, _) =>
            string.Join(" ", MirrorNamespaceOf(compilation)?.GetTypeMembers()
                .Where(type => type.IsValueType && PenEntryList.IsRecord(type.Name))
                .Select(type => type.Name).OrderBy(name => name, System.StringComparer.Ordinal) ?? Enumerable.Empty<string>()));
        context.RegisterSourceOutput(lists.Combine(mirrors), static (output, input) => Emit(output, input.Left, input.Right));
    }

    private static INamespaceSymbol? MirrorNamespaceOf(Compilation compilation)
    {
        INamespaceSymbol? space = compilation.Assembly.GlobalNamespace;
        foreach (string part in MirrorNamespace.Split('.'))
        {
            space = space?.GetNamespaceMembers().FirstOrDefault(member => member.Name == part);
        }
        return space;
    }

    private static void Emit(SourceProductionContext output, ImmutableArray<(string Path, string Text)> lists, string mirrors)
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
        var known = new HashSet<string>(mirrors.Split(' '));
        foreach (PenEntryRow row in list.Rows)
        {
            if (row.ValueType is { } record && PenEntryList.IsRecord(record) && !known.Contains(record))
            {
                output.ReportDiagnostic(Diagnostic.Create(s_noMirror, At(path, text, row.Line), record));
            }
        }
        output.AddSource("PenEntries.g.cs", PenEntrySource.Of(list.Rows));
    }

    private static DiagnosticDescriptor Descriptor(PenEntryFault fault) => fault switch
    {
        PenEntryFault.UnknownKind => s_unknownKind,
        PenEntryFault.UnknownType => s_unknownType,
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
