using System;

namespace Tavrex.Pen.Interop;

/// <summary>The kinds of row of the pen entry list, as its header comment names them.</summary>
internal enum PenRowKind
{
    Getter,
    Setter,
    IndexedGetter,
    IndexedSetter,
    Command,
}

/// <summary>
/// One row of the pen entry list native/component/PenEntries.h, as the generator read it
/// (<see cref="PenRows.All"/>): the proxy <see cref="NativeProxy"/>.<see cref="Name"/>, the
/// library function it calls, and the .NET types of its key and value as the proxy takes or
/// returns them (null where the kind has none). Read by the tests, which check every row's
/// members by the same rules; nothing of the assembly reads it.
/// </summary>
internal sealed record PenRow(string Name, PenRowKind Kind, string Function, Type? KeyType, Type? ValueType);
