// The .NET assembly names constants of two C headers in C# enums: the
// library's result codes, the status kinds that every entry returns, where a
// contained failure happened, and the kinds of pen event. Nothing compiles the
// two sides together, so
// both are read here as text: every constant of a header's group has a member
// of the same value in its enum, named by the constant's words
// (QEL_E_NOT_CONNECTED: NotConnected), and the enum has no other member but
// those the component adds of its own. The pen entry list is read as text
// too, by the generator of the .NET imports of its rows; the imports written
// by hand are each of an entry that the header declares by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Qelcore.h"
#include "component/QelNetNative.h"
#include "qel/CException.h"

namespace {

using CNamedValues = std::map<std::string, std::int64_t>;

std::string ReadSource(const std::string& relativePath) {
    const std::string path = std::string(QEL_SOURCE_DIR) + "/" + relativePath;
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A value as C and C# write these: decimal, or a hexadecimal 32-bit pattern
// taken as signed ("unchecked((int)0x80070006)" in C#).
std::int64_t ParseValue(const std::string& text) {
    const std::size_t hex = text.find("0x");
    if (hex != std::string::npos) {
        return static_cast<std::int32_t>(std::stoul(text.substr(hex + 2), nullptr, 16));
    }
    return std::stoll(text);
}

// SOME_WORDS as SomeWords, without the E_ that marks an error code; the
// header's abbreviations spelt out as .NET names spell them.
std::string DotNetName(const std::string& constantWords) {
    static const std::map<std::string, std::string> kSpelledOut{{"ARG", "Argument"}};
    const bool bError = constantWords.rfind("E_", 0) == 0;
    std::string name;
    std::istringstream words(constantWords.substr(bError ? 2 : 0));
    for (std::string word; std::getline(words, word, '_');) {
        if (const auto spelled = kSpelledOut.find(word); spelled != kSpelledOut.end()) {
            name += spelled->second;
            continue;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            const auto c = static_cast<unsigned char>(word[i]);
            name += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        }
    }
    return name;
}

// Every constant of the header that the pattern matches: its words (the
// first group) as a .NET name, and its value (the second group).
CNamedValues HeaderConstants(const std::string& header, const std::regex& constant) {
    CNamedValues constants;
    const std::string text = ReadSource(header);
    for (std::sregex_iterator match(text.begin(), text.end(), constant), end; match != end; ++match) {
        constants[DotNetName((*match)[1])] = ParseValue((*match)[2]);
    }
    return constants;
}

// Every member of the C# enum, with its value.
CNamedValues EnumMembers(const std::string& source, const std::string& enumName) {
    CNamedValues members;
    const std::string text = ReadSource(source);
    std::smatch body;
    const std::regex enumBody("enum\\s+" + enumName + "\\s*\\{([^}]*)\\}");
    if (!std::regex_search(text, body, enumBody)) {
        ADD_FAILURE() << "no enum " << enumName << " in " << source;
        return members;
    }
    static const std::regex member("^\\s*([A-Za-z]\\w*)\\s*=\\s*([^,\\n]+),?\\s*$");
    std::istringstream lines(body[1].str());
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_match(line, found, member)) {
            members[found[1]] = ParseValue(found[2]);
        }
    }
    return members;
}

struct SMirror {
    const char* m_name;
    const char* m_header;
    std::regex m_constant;
    const char* m_source;
    const char* m_enum;
    // Members the enum adds to the header's constants.
    CNamedValues m_own;
    // One constant as the compiler sees it, so that the reading of the header is checked too.
    std::pair<std::string, std::int64_t> m_witness;
};

std::vector<SMirror> Mirrors() {
    // clang-format off
    return {
        {"result codes", "platform/qelcore/include/Qelcore.h", std::regex("\\bQEL_(OK|E_[A-Z0-9_]+)\\s*=\\s*(-?\\d+)"),
         "dotnet/QelcoreNet/QelError.cs", "QelError", {{"NoHandle", qel::kInvalidHandleCode}}, {"Device", QEL_E_DEVICE}},
        {"status kinds", "native/component/QelNetNative.h", std::regex("\\bQELNET_(OK|E_[A-Z0-9_]+)\\s*=\\s*(\\d+)"),
         "dotnet/QelcoreNet/Interop/NativeStatus.cs", "NativeStatus", {}, {"Unexpected", QELNET_E_UNEXPECTED}},
        {"contained-failure places", "native/component/QelNetNative.h", std::regex("\\bQELNET_AT_([A-Z0-9_]+)\\s*=\\s*(\\d+)"),
         "dotnet/QelcoreNet/Interop/ContainedAt.cs", "ContainedAt", {}, {"Flush", QELNET_AT_FLUSH}},
        {"pen event kinds", "native/component/QelNetNative.h", std::regex("\\bQELNET_PEN_([A-Z0-9_]+)\\s*=\\s*(\\d+)"),
         "dotnet/QelcoreNet/Interop/PenEventKind.cs", "PenEventKind", {}, {"Reconnected", QELNET_PEN_RECONNECTED}},
    };
    // clang-format on
}

TEST(CodeMirrors, EveryCSharpEnumNamesTheConstantsOfItsCHeader) {
    for (const SMirror& mirror : Mirrors()) {
        SCOPED_TRACE(mirror.m_name);
        CNamedValues expected = HeaderConstants(mirror.m_header, mirror.m_constant);
        ASSERT_EQ(expected.count(mirror.m_witness.first), 1u) << "the header was not read";
        EXPECT_EQ(expected.at(mirror.m_witness.first), mirror.m_witness.second);
        expected.insert(mirror.m_own.begin(), mirror.m_own.end());
        EXPECT_EQ(EnumMembers(mirror.m_source, mirror.m_enum), expected);
    }
}

// The .NET imports of the pen entries are generated from the list's text, not
// from what the compiler makes of it: each row that the compiler expands is a
// row of the text, in the same order, of the same kind, and the text has no
// other, such as one that a preprocessor condition leaves out.
std::vector<std::string> CompiledRows() {
    return {
#define QELNET_PEN_GETTER(Name, ...) "GETTER " #Name,
#define QELNET_PEN_SETTER(Name, ...) "SETTER " #Name,
#define QELNET_PEN_INDEXED_GETTER(Name, ...) "INDEXED_GETTER " #Name,
#define QELNET_PEN_INDEXED_SETTER(Name, ...) "INDEXED_SETTER " #Name,
#define QELNET_PEN_COMMAND(Name, ...) "COMMAND " #Name,
#include "component/PenEntries.h"
#undef QELNET_PEN_INDEXED_GETTER
#undef QELNET_PEN_INDEXED_SETTER
#undef QELNET_PEN_COMMAND
    };
}

std::vector<std::string> TextRows() {
    std::vector<std::string> rows;
    const std::string text = ReadSource("native/component/PenEntries.h");
    static const std::regex row("^\\s*QELNET_PEN_(\\w+)\\s*\\(\\s*(\\w+)");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, row)) {
            rows.push_back(found[1].str() + " " + found[2].str());
        }
    }
    return rows;
}

TEST(CodeMirrors, EveryPenEntryTheCompilerMakesIsARowOfTheListText) {
    const std::vector<std::string> compiled = CompiledRows();
    ASSERT_FALSE(compiled.empty());
    EXPECT_EQ(compiled.front(), "GETTER PenIdNumber") << "the list was not expanded as its kinds state";
    EXPECT_EQ(TextRows(), compiled);
}

// The names of the library imports written in a .NET source.
std::set<std::string> WrittenImports(const std::string& source) {
    std::set<std::string> imports;
    const std::string text = ReadSource(source);
    // Attributes (one of them LibraryImport), then the declaration.
    static const std::regex import("((?:\\[[^\\]]*\\]\\s*)+)"
                                   "internal\\s+static\\s+(?:unsafe\\s+)?partial\\s+int\\s+(QelNet_\\w+)\\s*\\(");
    for (std::sregex_iterator match(text.begin(), text.end(), import), end; match != end; ++match) {
        if ((*match)[1].str().find("LibraryImport(") != std::string::npos) {
            imports.insert((*match)[2]);
        }
    }
    return imports;
}

// The entries that the C header declares by hand, each by name; the rows'
// declarations are made by a macro and do not read as names here.
std::set<std::string> HandDeclaredEntries() {
    std::set<std::string> names;
    const std::string text = ReadSource("native/component/QelNetNative.h");
    static const std::regex declaration("QELNET_API\\s+int32_t\\s+QELNET_CALL\\s+(QelNet_\\w+)\\s*\\(");
    for (std::sregex_iterator match(text.begin(), text.end(), declaration), end; match != end; ++match) {
        names.insert((*match)[1]);
    }
    return names;
}

// The rows' imports are generated; one written by hand is of an entry beside
// them, and one left behind by an entry that has gone fails here.
TEST(CodeMirrors, EveryHandWrittenImportIsOfAnEntryTheHeaderDeclaresByHand) {
    const std::set<std::string> imports = WrittenImports("dotnet/QelcoreNet/Interop/NativeMethods.cs");
    const std::set<std::string> handDeclared = HandDeclaredEntries();
    ASSERT_EQ(handDeclared.count("QelNet_Create"), 1u) << "the header was not read";
    ASSERT_EQ(imports.count("QelNet_Create"), 1u) << "the imports were not read";
    for (const std::string& name : imports) {
        EXPECT_EQ(handDeclared.count(name), 1u) << name << " is imported but not declared by hand";
    }
}

} // namespace
