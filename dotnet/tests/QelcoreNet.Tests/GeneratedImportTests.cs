using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Tavrex.Pen.Generators;
using Tavrex.Pen.Interop;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// The imports and proxies that the build made from the pen entry list (embedded in this
/// assembly, as it was built): one of each per row, of the row's types. Only looked at,
/// never invoked, through reflection.
/// </summary>
public sealed class GeneratedImportTests
{
    private const BindingFlags Internal = BindingFlags.NonPublic | BindingFlags.Static;

    private static readonly Dictionary<string, Type> s_types = new()
    {
        ["byte"] = typeof(byte),
        ["ushort"] = typeof(ushort),
        ["uint"] = typeof(uint),
        ["ulong"] = typeof(ulong),
        ["int"] = typeof(int),
        ["bool"] = typeof(bool),
    };

    private static string Text()
    {
        using Stream stream = typeof(GeneratedImportTests).Assembly.GetManifestResourceStream("PenEntries.h")!;
        using var reader = new StreamReader(stream);
        return reader.ReadToEnd();
    }

    private static PenEntryList List()
    {
        PenEntryList list = PenEntryList.Parse(Text());
        Assert.Empty(list.Errors);
        return list;
    }

    public static TheoryData<string> RowNames => [.. List().Rows.Select(row => row.Name)];

    // A row's .NET type: a fixed-width integer, or the record struct's mirror in the assembly.
    private static Type DotNet(string name) =>
        s_types.TryGetValue(name, out Type? type) ? type
        : typeof(NativeMethods).Assembly.GetType("Tavrex.Pen.Interop." + name) ?? throw new InvalidOperationException("no mirror " + name);

    // Each line that starts a row, found as the native tests find it where they compare the
    // list's text with what the compiler expands: the reading of the list leaves none out.
    [Fact]
    public void EveryLineThatStartsARowIsReadAsARow()
    {
        string[] started = [.. Regex.Matches(Text(), @"^\s*QELNET_PEN_\w+\s*\(\s*(\w+)", RegexOptions.Multiline)
            .Select(match => match.Groups[1].Value)];

        Assert.Contains("PenIdNumber", started);
        Assert.Equal(started, List().Rows.Select(row => row.Name));
    }

    [Theory]
    [MemberData(nameof(RowNames))]
    public void EveryRowHasItsImportOfTheRowsTypes(string name)
    {
        PenEntryRow row = List().Rows.Single(r => r.Name == name);
        Type? value = row.ImportValueType is null ? null : DotNet(row.ImportValueType);
        Type? proxyValue = row.ValueType is null ? null : DotNet(row.ValueType);
        bool getter = row.Kind is PenEntryKind.Getter or PenEntryKind.IndexedGetter;
        var expected = new List<Type> { typeof(nint) };
        if (row.KeyType is not null)
        {
            expected.Add(DotNet(row.KeyType));
        }
        if (value is not null)
        {
            expected.Add(getter ? value.MakePointerType() : value);
        }
        expected.Add(typeof(int*));

        MethodInfo? import = typeof(NativeMethods).GetMethod("QelNet_" + name, Internal);
        Assert.NotNull(import);
        Assert.Equal(expected, import.GetParameters().Select(p => p.ParameterType));
        Assert.Equal(typeof(int), import.ReturnType);
        DllImportAttribute? library = import.GetCustomAttribute<DllImportAttribute>();
        Assert.NotNull(library);
        Assert.Equal((NativeMethods.Library, "QelNet_" + name, true), (library.Value, library.EntryPoint, library.ExactSpelling));
        Assert.Equal(DllImportSearchPath.SafeDirectories, import.GetCustomAttribute<DefaultDllImportSearchPathsAttribute>()?.Paths);

        // The proxy: the pen, the key, a setter's value; a getter's value returned; a yes/no as a bool.
        MethodInfo? proxy = typeof(NativeProxy).GetMethod(name, Internal);
        Assert.NotNull(proxy);
        var proxied = expected.Take(expected.Count - 1 - (value is null ? 0 : 1)).ToList();
        if (proxyValue is not null && !getter)
        {
            proxied.Add(proxyValue);
        }
        Assert.Equal(proxied.Append(getter ? proxyValue! : typeof(void)),
            proxy.GetParameters().Select(p => p.ParameterType).Append(proxy.ReturnType));
    }
}
