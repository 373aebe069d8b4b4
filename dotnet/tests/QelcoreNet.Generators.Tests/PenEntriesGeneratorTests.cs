using System;
using System.Collections.Immutable;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Threading;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.CSharp;
using Microsoft.CodeAnalysis.Text;
using Xunit;

namespace Tavrex.Pen.Generators.Tests;

/// <summary>The generator over a list of rows, in a compilation that has what the assembly gives it.</summary>
public sealed class PenEntriesGeneratorTests
{
    private const string ListPath = "/repo/native/component/PenEntries.h";

    // What the generated code uses of the assembly: the library's name, Ensure, a record struct's mirror,
    // the yes/no's mirror and the row table's row; and, as the assembly has them, an entry written by
    // hand beside the rows.
    private const string Assembly = """
        using System;

        namespace Tavrex.Pen.Interop;

        internal struct QelNetPenRange { }

        internal readonly struct NativeBool
        {
            public static implicit operator bool(NativeBool value) => false;
            public static implicit operator NativeBool(bool value) => default;
        }

        internal enum PenRowKind { Getter, Setter, IndexedGetter, IndexedSetter, Command }

        internal sealed record PenRow(string Name, PenRowKind Kind, string Function, Type? KeyType, Type? ValueType);

        internal static unsafe partial class NativeMethods
        {
            internal const string Library = "QelcoreNative";

            internal static int QelNet_GetPenName(nint pen) => 0;
        }

        internal static unsafe partial class NativeProxy
        {
            internal static void Ensure(int status, int code, string operation, nint pen) { }

            internal static string PenName(nint pen) => Convert.ToString(NativeMethods.QelNet_GetPenName(pen));
        }
        """;

    private sealed class ListFile(string path, string text) : AdditionalText
    {
        public override string Path { get; } = path;

        public override SourceText GetText(CancellationToken cancellationToken = default) => SourceText.From(text);
    }

    // The generator's diagnostics, and the compilation with its output.
    private static (ImmutableArray<Diagnostic> Diagnostics, Compilation Output) Run(params AdditionalText[] files)
    {
        string[] platform = ((string)AppContext.GetData("TRUSTED_PLATFORM_ASSEMBLIES")!).Split(Path.PathSeparator);
        CSharpCompilation compilation = CSharpCompilation.Create("Generated",
            [CSharpSyntaxTree.ParseText(Assembly, new CSharpParseOptions(LanguageVersion.Latest))],
            platform.Select(path => MetadataReference.CreateFromFile(path)),
            new CSharpCompilationOptions(OutputKind.DynamicallyLinkedLibrary, allowUnsafe: true,
                nullableContextOptions: NullableContextOptions.Enable));
        GeneratorDriver driver = CSharpGeneratorDriver.Create(
            [new PenEntriesGenerator().AsSourceGenerator()], files,
            new CSharpParseOptions(LanguageVersion.Latest));
        driver.RunGeneratorsAndUpdateCompilation(compilation, out Compilation output, out ImmutableArray<Diagnostic> diagnostics);
        return (diagnostics, output);
    }

    private static string[] Errors(Compilation output) => output.GetDiagnostics(TestContext.Current.CancellationToken)
        .Where(d => d.Severity >= DiagnosticSeverity.Warning).Select(d => d.ToString()).ToArray();

    private static IMethodSymbol Method(Compilation output, string type, string name) =>
        Assert.Single(output.GetTypeByMetadataName("Tavrex.Pen.Interop." + type)!.GetMembers(name).OfType<IMethodSymbol>());

    // A row of each kind, its import as declared and its proxy as declared.
    public static TheoryData<string, string, string> Kinds => new()
    {
        { "QELNET_PEN_GETTER(PenId, uint64_t, Id, QEL_IdToNum)",
          "int QelNet_PenId(nint pen, ulong* value, int* code)", "ulong PenId(nint pen)" },
        { "QELNET_PEN_SETTER(PenSetFlag, int32_t, SetFlag, QEL_SetFlag)",
          "int QelNet_PenSetFlag(nint pen, int value, int* code)", "void PenSetFlag(nint pen, int value)" },
        { "QELNET_PEN_GETTER(PenRange, QelNetPenRange, Range, QEL_GetRange)",
          "int QelNet_PenRange(nint pen, QelNetPenRange* value, int* code)", "QelNetPenRange PenRange(nint pen)" },
        { "QELNET_PEN_INDEXED_GETTER(PenLed, uint8_t, uint16_t, Led, QEL_GetLed)",
          "int QelNet_PenLed(nint pen, byte key, ushort* value, int* code)", "ushort PenLed(nint pen, byte key)" },
        { "QELNET_PEN_INDEXED_SETTER(PenSetLed, uint32_t, QelNetPenRange, SetLed, QEL_SetLed)",
          "int QelNet_PenSetLed(nint pen, uint key, QelNetPenRange value, int* code)", "void PenSetLed(nint pen, uint key, QelNetPenRange value)" },
        { "QELNET_PEN_COMMAND(PenReset, Reset, QEL_PenReset)",
          "int QelNet_PenReset(nint pen, int* code)", "void PenReset(nint pen)" },
        // A yes/no crosses as the C header's byte and is a bool to the proxy's caller.
        { "QELNET_PEN_GETTER(PenIsOn, QelNetBool, IsOn, QEL_GetOn)",
          "int QelNet_PenIsOn(nint pen, NativeBool* value, int* code)", "bool PenIsOn(nint pen)" },
        { "QELNET_PEN_SETTER(PenSetOn, QelNetBool, SetOn, QEL_SetOn)",
          "int QelNet_PenSetOn(nint pen, NativeBool value, int* code)", "void PenSetOn(nint pen, bool value)" },
        { "QELNET_PEN_INDEXED_GETTER(PenIsLedOn, uint8_t, QelNetBool, IsLedOn, QEL_GetLedOn)",
          "int QelNet_PenIsLedOn(nint pen, byte key, NativeBool* value, int* code)", "bool PenIsLedOn(nint pen, byte key)" },
    };

    // Each kind of row in the table that the tests enumerate, with its name, function and .NET types.
    [Fact]
    public void EveryRowIsInTheTableInTheListsOrder()
    {
        const string rows = """
            QELNET_PEN_GETTER(PenId, uint64_t, Id, QEL_IdToNum)
            QELNET_PEN_SETTER(PenSetOn, QelNetBool, SetOn, QEL_SetOn)
            QELNET_PEN_INDEXED_GETTER(PenLed, uint8_t, QelNetPenRange, Led, QEL_GetLed)
            QELNET_PEN_INDEXED_SETTER(PenSetLed, uint32_t, uint16_t, SetLed, QEL_SetLed)
            QELNET_PEN_COMMAND(PenReset, Reset, QEL_PenReset)
            """;
        (ImmutableArray<Diagnostic> diagnostics, Compilation output) = Run(new ListFile(ListPath, rows));

        Assert.Empty(diagnostics);
        Assert.Empty(Errors(output));
        string generated = Assert.Single(output.SyntaxTrees, tree => tree.FilePath.EndsWith("PenEntries.g.cs", StringComparison.Ordinal))
            .ToString();
        string table = generated.Substring(generated.IndexOf("internal static class PenRows", StringComparison.Ordinal));
        Assert.Equal(
            [
                "new(\"PenId\", PenRowKind.Getter, \"QEL_IdToNum\", null, typeof(ulong)),",
                "new(\"PenSetOn\", PenRowKind.Setter, \"QEL_SetOn\", null, typeof(bool)),",
                "new(\"PenLed\", PenRowKind.IndexedGetter, \"QEL_GetLed\", typeof(byte), typeof(QelNetPenRange)),",
                "new(\"PenSetLed\", PenRowKind.IndexedSetter, \"QEL_SetLed\", typeof(uint), typeof(ushort)),",
                "new(\"PenReset\", PenRowKind.Command, \"QEL_PenReset\", null, null),",
            ],
            table.Split('\n').Select(line => line.Trim()).Where(line => line.StartsWith("new(", StringComparison.Ordinal)));
    }

    [Theory]
    [MemberData(nameof(Kinds))]
    public void EveryKindOfRowMakesAnImportAndAProxyThatCompile(string row, string import, string proxy)
    {
        (ImmutableArray<Diagnostic> diagnostics, Compilation output) = Run(new ListFile(ListPath, "/* the rows */\n" + row + "\n"));

        Assert.Empty(diagnostics);
        Assert.Empty(Errors(output));
        string name = row.Substring(row.IndexOf('(') + 1, row.IndexOf(',') - row.IndexOf('(') - 1);
        IMethodSymbol entry = Method(output, "NativeMethods", "QelNet_" + name);
        Assert.Equal(import, entry.ToDisplayString(s_declaration));
        Assert.True(entry.IsExtern);
        DllImportData library = entry.GetDllImportData()!;
        Assert.Equal(("QelcoreNative", "QelNet_" + name, true), (library.ModuleName, library.EntryPointName, library.ExactSpelling));
        Assert.Contains(entry.GetAttributes(), a => a.AttributeClass?.Name == "DefaultDllImportSearchPathsAttribute"
            && a.ConstructorArguments.Single().Value is 0x1000); // DllImportSearchPath.SafeDirectories
        Assert.Equal(proxy, Method(output, "NativeProxy", name).ToDisplayString(s_declaration));
    }

    private static readonly SymbolDisplayFormat s_declaration = new(
        typeQualificationStyle: SymbolDisplayTypeQualificationStyle.NameOnly,
        memberOptions: SymbolDisplayMemberOptions.IncludeType | SymbolDisplayMemberOptions.IncludeParameters,
        parameterOptions: SymbolDisplayParameterOptions.IncludeType | SymbolDisplayParameterOptions.IncludeName,
        miscellaneousOptions: SymbolDisplayMiscellaneousOptions.UseSpecialTypes);

    // An unsound line among sound ones: the build error's rule, at the list's path and the line (from 1).
    public static TheoryData<string, string> BadRows => new()
    {
        { "QELNET_PEN_FETCHER(PenA, uint8_t, A, B)", "QELGEN002" },
        { "QELNET_PEN_GETTER(PenA, float, A, B)", "QELGEN003" },
        { "QELNET_PEN_INDEXED_GETTER(PenA, QelNetPenRange, uint8_t, A, B)", "QELGEN003" },
        { "QELNET_PEN_SETTER(PenA, uint8_t)", "QELGEN004" },
        { "QELNET_PEN_GETTER(PenA, uint8_t, A, B);", "QELGEN004" },
        { "QELNET_PEN_GETTER(PenA, QelNetPenNowhere, A, B)", "QELGEN005" },
        // C# leaves formatting characters out of a name, which would make it PenA: not a name here.
        { "QELNET_PEN_GETTER(Pen\u200DA, uint8_t, A, B)", "QELGEN004" },
    };

    [Theory]
    [MemberData(nameof(BadRows))]
    public void AnUnsoundRowIsABuildErrorAtItsLine(string bad, string rule)
    {
        (ImmutableArray<Diagnostic> diagnostics, _) = Run(new ListFile(ListPath,
            "QELNET_PEN_GETTER(Good, uint8_t, A, B)\n// a comment\n" + bad + "\nQELNET_PEN_COMMAND(AlsoGood, A, B)\n"));

        Diagnostic error = Assert.Single(diagnostics);
        FileLinePositionSpan at = error.Location.GetLineSpan();
        Assert.Equal((rule, DiagnosticSeverity.Error, ListPath, 2, bad.Length),
            (error.Id, error.Severity, at.Path, at.StartLinePosition.Line, at.EndLinePosition.Character));
    }

    // The compiler may leave out a row inside a condition, whose import would fail at its first call
    // only: every row inside one, whichever way it opens or goes on, is a build error at the row.
    public static TheoryData<string> Conditions => new()
    {
        "#if 0\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "#ifdef _WIN32\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "#ifndef QELNET_LEAN\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "#if 1\n#else\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "#if A\n#elif B\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "#  if defined(A) \\\n    || defined(B)\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
        "/* opened */ #if A\n#if B\n#endif\nQELNET_PEN_COMMAND(Hidden, A, B)\n#endif",
    };

    [Theory]
    [MemberData(nameof(Conditions))]
    public void ARowInsideAPreprocessorConditionIsABuildErrorAtTheRow(string condition)
    {
        string text = "QELNET_PEN_GETTER(Good, uint8_t, A, B)\n" + condition + "\nQELNET_PEN_COMMAND(AlsoGood, A, B)\n";
        (ImmutableArray<Diagnostic> diagnostics, Compilation output) = Run(new ListFile(ListPath, text));

        Diagnostic error = Assert.Single(diagnostics);
        int line = text.Substring(0, text.IndexOf("QELNET_PEN_COMMAND(Hidden", StringComparison.Ordinal)).Count(c => c == '\n');
        Assert.Equal(("QELGEN006", DiagnosticSeverity.Error, ListPath, line),
            (error.Id, error.Severity, error.Location.GetLineSpan().Path, error.Location.GetLineSpan().StartLinePosition.Line));
        Assert.Contains("opens on line 2", error.GetMessage(CultureInfo.InvariantCulture), StringComparison.Ordinal);
        Assert.Empty(Errors(output));
        Assert.Equal(["AlsoGood", "Good"], Proxies(output));
    }

    // Names that C takes and C#, in NativeProxy or NativeMethods of this assembly, does not; each row
    // compiled would fail in generated code, far from the row.
    public static TheoryData<string, string> TakenNames => new()
    {
        { "QELNET_PEN_COMMAND(lock, A, B)", "C# keyword" },
        { "QELNET_PEN_GETTER(PenName, uint8_t, A, B)", "NativeProxy already has" },
        { "QELNET_PEN_COMMAND(NativeProxy, A, B)", "NativeProxy already has" },
        { "QELNET_PEN_COMMAND(NativeMethods, A, B)", "NativeProxy already has" },
        { "QELNET_PEN_SETTER(QelNetPenRange, uint8_t, A, B)", "NativeProxy already has" },
        { "QELNET_PEN_COMMAND(GetPenName, A, B)", "NativeMethods already has a member QelNet_GetPenName" },
    };

    [Theory]
    [MemberData(nameof(TakenNames))]
    public void ARowWhoseNameCSharpCannotTakeIsABuildErrorAtTheRow(string row, string why)
    {
        (ImmutableArray<Diagnostic> diagnostics, Compilation output) = Run(new ListFile(ListPath,
            "QELNET_PEN_GETTER(Good, uint8_t, A, B)\n" + row + "\n"));

        Diagnostic error = Assert.Single(diagnostics);
        Assert.Equal(("QELGEN007", DiagnosticSeverity.Error, 1),
            (error.Id, error.Severity, error.Location.GetLineSpan().StartLinePosition.Line));
        Assert.Contains(why, error.GetMessage(CultureInfo.InvariantCulture), StringComparison.Ordinal);
        Assert.Empty(Errors(output));
        Assert.Equal(["Good"], Proxies(output));
    }

    // The names that only look alike: a contextual keyword, a member of the other class.
    [Fact]
    public void NamesTakenOnlyWhereTheRowsMembersDoNotStandCompile()
    {
        (ImmutableArray<Diagnostic> diagnostics, Compilation output) = Run(new ListFile(ListPath,
            "QELNET_PEN_COMMAND(value, A, B)\nQELNET_PEN_GETTER(Library, uint8_t, A, B)\n"));

        Assert.Empty(diagnostics);
        Assert.Empty(Errors(output));
        Assert.Equal(["Library", "value"], Proxies(output));
    }

    // The generated proxies, by name: the members of NativeProxy in no source of the assembly.
    private static string[] Proxies(Compilation output) =>
        [.. output.GetTypeByMetadataName("Tavrex.Pen.Interop.NativeProxy")!.GetMembers().OfType<IMethodSymbol>()
            .Where(proxy => proxy.Locations.All(at => at.SourceTree?.FilePath.EndsWith("PenEntries.g.cs", StringComparison.Ordinal) == true))
            .Select(proxy => proxy.Name).Order(StringComparer.Ordinal)];

    [Fact]
    public void AProjectWithoutTheListIsABuildError()
    {
        (ImmutableArray<Diagnostic> diagnostics, _) = Run(new ListFile("/repo/native/component/Other.h", "QELNET_PEN_COMMAND(PenA, A, B)\n"));

        Diagnostic error = Assert.Single(diagnostics);
        Assert.Equal(("QELGEN001", DiagnosticSeverity.Error), (error.Id, error.Severity));
    }
}
