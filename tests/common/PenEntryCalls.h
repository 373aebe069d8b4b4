#pragma once

// Every pen entry of the C ABI as the tests call it, made from the list that
// declares and defines them, so that a new row is tested without a new test.
#include <cstdint>
#include <limits>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Net/QelNetNative.h"

namespace pentest {

// A getter's value widened to 64 bits; a null value passes a null value pointer.
using GetCall = std::int32_t (*)(void* pen, std::uint64_t* value, std::int32_t* code);
// A setter's value cut to the entry's type.
using SetCall = std::int32_t (*)(void* pen, std::uint64_t value, std::int32_t* code);
// A command, which takes nothing but the pen.
using CommandCall = std::int32_t(QELNET_CALL*)(void* pen, std::int32_t* code);

struct SPenEntry {
    const char* m_name;       // as exported
    const char* m_function;   // the library function it calls
    const char* m_csharpType; // the value's type in the .NET import; null for a command
    std::uint64_t m_max;      // the greatest value of the entry's type
    GetCall m_get;            // null unless a getter
    SetCall m_set;            // null unless a setter
    CommandCall m_command;    // null unless a command
};

// Test names and failure messages show the entry by its name.
inline void PrintTo(const SPenEntry& entry, std::ostream* os) { *os << entry.m_name; }

// The .NET name of each C type a row may have. A row of another type needs
// its name here, and values that the tests can pass through it.
template <typename T>
constexpr const char* CSharpType() {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>,
                  "a pen entry of this type needs its .NET name and its test values here");
    if constexpr (sizeof(T) == 1) {
        return "byte";
    } else if constexpr (sizeof(T) == 2) {
        return "ushort";
    } else if constexpr (sizeof(T) == 4) {
        return "uint";
    } else {
        return "ulong";
    }
}

template <typename T, std::int32_t(QELNET_CALL* Entry)(void*, T*, std::int32_t*)>
std::int32_t CallGetter(void* pen, std::uint64_t* value, std::int32_t* code) {
    if (value == nullptr) {
        return Entry(pen, nullptr, code);
    }
    T read{};
    const std::int32_t status = Entry(pen, &read, code);
    *value = read;
    return status;
}

template <typename T, std::int32_t(QELNET_CALL* Entry)(void*, T, std::int32_t*)>
std::int32_t CallSetter(void* pen, std::uint64_t value, std::int32_t* code) {
    return Entry(pen, static_cast<T>(value), code);
}

template <typename T, std::int32_t(QELNET_CALL* Entry)(void*, T*, std::int32_t*)>
SPenEntry Getter(const char* name, const char* function) {
    return {name, function, CSharpType<T>(), std::numeric_limits<T>::max(), &CallGetter<T, Entry>, nullptr, nullptr};
}

template <typename T, std::int32_t(QELNET_CALL* Entry)(void*, T, std::int32_t*)>
SPenEntry Setter(const char* name, const char* function) {
    return {name, function, CSharpType<T>(), std::numeric_limits<T>::max(), nullptr, &CallSetter<T, Entry>, nullptr};
}

inline SPenEntry Command(const char* name, const char* function, CommandCall call) {
    return {name, function, nullptr, 0, nullptr, nullptr, call};
}

// A setter's value that the simulated library accepts: any, but for the
// production-test firmware, whose one key the simulated pens take.
inline std::uint64_t AcceptedValue(const SPenEntry& entry) {
    const std::string_view function = entry.m_function;
    return function == "QEL_PenSetProductionTestFW" || function == "QEL_PenEraseProductionTestFW" ? 0x5A5A : 1;
}

// One call of the entry that the simulated library answers with success
// unless told to fail: a getter reads into a scratch value, a setter passes
// a value the library accepts.
inline std::int32_t CallOnce(const SPenEntry& entry, void* pen, std::int32_t* code) {
    std::uint64_t value = 0;
    if (entry.m_get != nullptr) {
        return entry.m_get(pen, &value, code);
    }
    if (entry.m_set != nullptr) {
        return entry.m_set(pen, AcceptedValue(entry), code);
    }
    return entry.m_command(pen, code);
}

inline const std::vector<SPenEntry>& PenEntries() {
    static const std::vector<SPenEntry> entries{
#define QELNET_PEN_GETTER(Name, CType, Member, Function) Getter<CType, &QelNet_##Name>("QelNet_" #Name, #Function),
#define QELNET_PEN_SETTER(Name, CType, Member, Function) Setter<CType, &QelNet_##Name>("QelNet_" #Name, #Function),
#define QELNET_PEN_COMMAND(Name, Member, Function) Command("QelNet_" #Name, #Function, &QelNet_##Name),
#include "Net/PenEntries.h"
    };
    return entries;
}

} // namespace pentest
