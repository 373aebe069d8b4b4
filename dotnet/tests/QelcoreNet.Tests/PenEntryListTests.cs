using System.Linq;
using Tavrex.Pen.Generators;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>How the generator reads the pen entry list: every kind of row, and each way a row can be unsound.</summary>
public sealed class PenEntryListTests
{
    // A row of each kind and each C type, read as the entry's kind (named), name, .NET types ("" for none)
    // and library function, which the proxy's failures name.
    public static TheoryData<string, string, string, string, string, string> Rows => new()
    {
        { "QELNET_PEN_GETTER(PenIdNumber, uint64_t, Id, QEL_IdToNum)", nameof(PenEntryKind.Getter), "PenIdNumber", "", "ulong", "QEL_IdToNum" },
        { "QELNET_PEN_GETTER(PenLevel, uint8_t, Level, QEL_GetLevel)", nameof(PenEntryKind.Getter), "PenLevel", "", "byte", "QEL_GetLevel" },
        { "QELNET_PEN_SETTER(PenSetDelay, uint16_t, SetDelay, QEL_SetDelay)", nameof(PenEntryKind.Setter), "PenSetDelay", "", "ushort", "QEL_SetDelay" },
        { "QELNET_PEN_GETTER(PenFree, uint32_t, Free, QEL_GetFree)", nameof(PenEntryKind.Getter), "PenFree", "", "uint", "QEL_GetFree" },
        { "QELNET_PEN_SETTER(PenSetFlag, int32_t, SetFlag, QEL_SetFlag)", nameof(PenEntryKind.Setter), "PenSetFlag", "", "int", "QEL_SetFlag" },
        { "QELNET_PEN_SETTER(PenSetOn, QelNetBool, SetOn, QEL_SetOn)", nameof(PenEntryKind.Setter), "PenSetOn", "", "bool", "QEL_SetOn" },
        { "QELNET_PEN_GETTER(PenRange, QelNetPenRange, Range, QEL_GetRange)", nameof(PenEntryKind.Getter), "PenRange", "", "QelNetPenRange", "QEL_GetRange" },
        { "QELNET_PEN_INDEXED_GETTER(PenLed, uint8_t, int32_t, Led, QEL_GetLed)", nameof(PenEntryKind.IndexedGetter), "PenLed", "byte", "int", "QEL_GetLed" },
        { "QELNET_PEN_INDEXED_SETTER(PenSetLed, uint32_t, QelNetPenPositioning, SetLed, QEL_SetLed)", nameof(PenEntryKind.IndexedSetter), "PenSetLed", "uint", "QelNetPenPositioning", "QEL_SetLed" },
        { "QELNET_PEN_COMMAND(PenReset, Reset, QEL_PenReset)", nameof(PenEntryKind.Command), "PenReset", "", "", "QEL_PenReset" },
        // As a formatter may wrap it, with spaces and a comment after it.
        { "QELNET_PEN_INDEXED_GETTER(PenWrapped,\n    uint16_t , uint64_t,\n    Wrapped, QEL_Wrapped) // read at once", nameof(PenEntryKind.IndexedGetter), "PenWrapped", "ushort", "ulong", "QEL_Wrapped" },
    };

    [Theory]
    [MemberData(nameof(Rows))]
    public void EveryKindOfRowIsReadWithItsTypes(string text, string kind, string name, string keyType, string valueType,
        string function)
    {
        PenEntryList list = PenEntryList.Parse(text);

        Assert.Empty(list.Errors);
        PenEntryRow row = Assert.Single(list.Rows);
        Assert.Equal((kind, name, keyType, valueType, function, 1),
            (row.Kind.ToString(), row.Name, row.KeyType ?? "", row.ValueType ?? "", row.Function, row.Line));
    }

    [Fact]
    public void CommentsBlankLinesAndDirectivesAreNoRows()
    {
        const string text = """
            /*
             * QELNET_PEN_GETTER(InAComment, uint8_t, A, B)
             */
            #if !defined(QELNET_PEN_GETTER) || \
                !defined(QELNET_PEN_SETTER)
            #error "define every kind"
            #endif

            QELNET_PEN_GETTER(First, uint8_t, A, B) /* QELNET_PEN_GETTER(Inline, uint8_t, A, B) */
            // QELNET_PEN_GETTER(Commented, uint8_t, A, B)
            QELNET_PEN_SETTER(Second, uint8_t, A, B)
            #undef QELNET_PEN_GETTER
            """;

        PenEntryList list = PenEntryList.Parse(text.Replace("\n", "\r\n"));

        Assert.Empty(list.Errors);
        Assert.Equal([("First", 9), ("Second", 11)], list.Rows.Select(r => (r.Name, r.Line)));
    }

    // A list of sound rows with one unsound line, the fault it is and the words its message names.
    public static TheoryData<string, string, string> BadRows => new()
    {
        { "QELNET_PEN_GETTERS(PenA, uint8_t, A, B)", nameof(PenEntryFault.UnknownKind), "QELNET_PEN_GETTERS" },
        { "PEN_GETTER(PenA, uint8_t, A, B)", nameof(PenEntryFault.UnknownKind), "PEN_GETTER" },
        { "QELNET_PEN_GETTER(PenA, uint128_t, A, B)", nameof(PenEntryFault.UnknownType), "uint128_t" },
        { "QELNET_PEN_GETTER(PenA, int64_t, A, B)", nameof(PenEntryFault.UnknownType), "int64_t" },
        { "QELNET_PEN_GETTER(PenA, QelNet, A, B)", nameof(PenEntryFault.UnknownType), "QelNet" },
        { "QELNET_PEN_SETTER(PenA, bool, A, B)", nameof(PenEntryFault.UnknownType), "bool" },
        { "QELNET_PEN_INDEXED_GETTER(PenA, QelNetPenRange, uint8_t, A, B)", nameof(PenEntryFault.UnknownType), "QelNetPenRange" },
        { "QELNET_PEN_GETTER(PenA, uint8_t, A)", nameof(PenEntryFault.Malformed), "4 arguments" },
        { "QELNET_PEN_COMMAND(PenA, uint8_t, A, B)", nameof(PenEntryFault.Malformed), "3 arguments" },
        { "QELNET_PEN_INDEXED_SETTER(PenA, uint8_t, A, B)", nameof(PenEntryFault.Malformed), "5 arguments" },
        { "QELNET_PEN_GETTER(PenA, uint8_t*, A, B)", nameof(PenEntryFault.Malformed), "uint8_t*" },
        { "QELNET_PEN_GETTER(PenA, uint8_t, A, )", nameof(PenEntryFault.Malformed), "''" },
        { "QELNET_PEN_GETTER(PenA, uint8_t, A, B);", nameof(PenEntryFault.Malformed), "not a row" },
        { "QELNET_PEN_GETTER(Good, uint8_t, A, B)", nameof(PenEntryFault.Malformed), "second row named Good" },
        { "int x;", nameof(PenEntryFault.Malformed), "not a row" },
    };

    [Theory]
    [MemberData(nameof(BadRows))]
    public void AnUnsoundRowIsAnErrorOfItsLine(string bad, string fault, string named)
    {
        PenEntryList list = PenEntryList.Parse(
            "QELNET_PEN_GETTER(Good, uint8_t, A, B)\n\n" + bad + "\nQELNET_PEN_SETTER(AlsoGood, uint8_t, A, B)\n");

        PenEntryError error = Assert.Single(list.Errors);
        Assert.Equal((fault, 3), (error.Fault.ToString(), error.Line));
        Assert.Contains(named, error.Message, System.StringComparison.Ordinal);
        Assert.Equal(["Good", "AlsoGood"], list.Rows.Select(r => r.Name));
    }

    [Fact]
    public void ARowLeftOpenIsAnErrorOfTheLineWhereItStarts()
    {
        // As the preprocessor reads it: the arguments go on to the end of the list.
        PenEntryList list = PenEntryList.Parse(
            "QELNET_PEN_GETTER(Good, uint8_t, A, B)\nQELNET_PEN_GETTER(Open, uint8_t, A, B\nQELNET_PEN_SETTER(Swallowed, uint8_t, A, B)\n");

        PenEntryError error = Assert.Single(list.Errors);
        Assert.Equal((PenEntryFault.Malformed, 2), (error.Fault, error.Line));
        Assert.Contains("closing parenthesis", error.Message, System.StringComparison.Ordinal);
        Assert.Equal("Good", Assert.Single(list.Rows).Name);
    }
}
