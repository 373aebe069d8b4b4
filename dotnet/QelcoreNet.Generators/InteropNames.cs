using System.Collections.Generic;
using System.Linq;
using Microsoft.CodeAnalysis;
using Microsoft.CodeAnalysis.CSharp;

namespace Tavrex.Pen.Generators;

/// <summary>
/// What the generated members meet in the assembly's Tavrex.Pen.Interop: the record mirrors
/// they use, and the names that a row's proxy in NativeProxy or its import in NativeMethods
/// must not take. Every list is one text, so that the generator's step is cached while the
/// assembly's names stay.
/// </summary>
internal static class InteropNames
{
    internal const string Namespace = "Tavrex.Pen.Interop";
    internal const string ProxyClass = "NativeProxy";
    internal const string ImportClass = "NativeMethods";

    /// <summary>The structs of the namespace that mirror a C record.</summary>
    internal static string Mirrors(Compilation compilation) => Join(NamespaceOf(compilation)?.GetTypeMembers()
        .Where(type => type.IsValueType && PenEntryList.IsRecord(type.Name)).Select(type => type.Name));

    /// <summary>
    /// The names a proxy would clash with inside NativeProxy: its members written by hand, and
    /// the types of its namespace, which the generated code names (NativeMethods, the mirrors)
    /// and a member of the same name would hide.
    /// </summary>
    internal static string TakenByProxies(Compilation compilation)
    {
        INamespaceSymbol? space = NamespaceOf(compilation);
        return Join(space?.GetTypeMembers().Select(type => type.Name)
            .Concat(space.GetTypeMembers(ProxyClass).SelectMany(proxies => proxies.MemberNames)));
    }

    /// <summary>The members of NativeMethods written by hand.</summary>
    internal static string TakenByImports(Compilation compilation) =>
        Join(NamespaceOf(compilation)?.GetTypeMembers(ImportClass).SelectMany(imports => imports.MemberNames));

    /// <summary>A reserved word of C#, which no member can be named (a contextual one can).</summary>
    internal static bool IsKeyword(string name) => SyntaxFacts.GetKeywordKind(name) != SyntaxKind.None;

    internal static HashSet<string> Split(string names) => new(names.Split(' '));

    private static INamespaceSymbol? NamespaceOf(Compilation compilation)
    {
        INamespaceSymbol? space = compilation.Assembly.GlobalNamespace;
        foreach (string part in Namespace.Split('.'))
        {
            space = space?.GetNamespaceMembers().FirstOrDefault(member => member.Name == part);
        }
        return space;
    }

    private static string Join(IEnumerable<string>? names) =>
        string.Join(" ", (names ?? Enumerable.Empty<string>()).Distinct().OrderBy(name => name, System.StringComparer.Ordinal));
}
