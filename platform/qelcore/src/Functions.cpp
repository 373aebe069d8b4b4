/*
 * Answers queries from one constant table, expanded at compile time from the shared function list,
 * so row i describes the function whose enumerator value is i.
 */
#include "Functions.h"

#include <array>
#include <cstring>

namespace qelsim {
namespace {

struct SFunctionInfo {
    const char* m_name;
    std::uint32_t m_traits;
};

constexpr std::array<SFunctionInfo, kFunctionCount> kFunctions = {{
#define QELSIM_INFO(name, traits) {#name, traits},
    QELSIM_FUNCTIONS(QELSIM_INFO)
#undef QELSIM_INFO
}};

} // namespace

std::optional<EFunction> FunctionByName(const char* name) {
    // strcmp needs a real string, so null is answered here as an unknown name.
    if (name == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        if (std::strcmp(kFunctions[i].m_name, name) == 0) {
            // Row order equals enumerator order, so the index converts straight back.
            return static_cast<EFunction>(i);
        }
    }
    return std::nullopt;
}

std::uint32_t FunctionTraits(EFunction function) { return kFunctions[FunctionIndex(function)].m_traits; }

const char* FunctionName(EFunction function) { return kFunctions[FunctionIndex(function)].m_name; }

} // namespace qelsim
