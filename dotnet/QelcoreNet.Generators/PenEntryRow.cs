namespace Tavrex.Pen.Generators;

/// <summary>The kinds of row of the pen entry list, each an X-macro of its own.</summary>
internal enum PenEntryKind
{
    Getter,
    Setter,
    IndexedGetter,
    IndexedSetter,
    Command,
}

/// <summary>
/// One row of the pen entry list: the C entry QelNet_<see cref="Name"/> that it declares,
/// with the .NET types of its key and value (null where the kind has none) and the library
/// function that it calls.
/// </summary>
internal sealed class PenEntryRow
{
    internal PenEntryRow(PenEntryKind kind, string name, string? keyType, string? valueType, string function, int line)
    {
        Kind = kind;
        Name = name;
        KeyType = keyType;
        ValueType = valueType;
        Function = function;
        Line = line;
    }

    internal PenEntryKind Kind { get; }

    internal string Name { get; }

    internal string? KeyType { get; }

    /// <summary>The value's .NET type as the proxy takes or returns it: a yes/no is a bool.</summary>
    internal string? ValueType { get; }

    /// <summary>
    /// The value's .NET type as the import carries it: a yes/no as the blittable mirror of the C
    /// header's one-byte QelNetBool, which converts to and from bool; any other as the proxy's.
    /// </summary>
    internal string? ImportValueType => ValueType == "bool" ? "NativeBool" : ValueType;

    /// <summary>The one library function that the entry calls, which its failures name.</summary>
    internal string Function { get; }

    /// <summary>Where the row starts in the list, from 1.</summary>
    internal int Line { get; }
}

/// <summary>What keeps a line of the list from being read as a row.</summary>
internal enum PenEntryFault
{
    UnknownKind,
    UnknownType,
    Malformed,
    Conditional,
}

/// <summary>A line of the list that is not a sound row, and why.</summary>
internal sealed class PenEntryError
{
    internal PenEntryError(PenEntryFault fault, int line, string message)
    {
        Fault = fault;
        Line = line;
        Message = message;
    }

    internal PenEntryFault Fault { get; }

    /// <summary>From 1.</summary>
    internal int Line { get; }

    internal string Message { get; }

    public override string ToString() => "line " + Line + ": " + Message;
}
