/*
 * Resolves pen value names and gives widths and starting values from one constant table, built
 * from the same list as EPenValue so that an enumerator is also the index of its row.
 */
#include "PenValues.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace qelsim {
namespace {

struct SPenValueInfo {
    const char* m_name;
    unsigned m_bits;
    std::uint64_t m_initial;
};

constexpr std::array<SPenValueInfo, static_cast<std::size_t>(EPenValue::Count)> kPenValues = {{
#define QELSIM_PEN_INFO(name, bits, initial) {#name, bits, initial},
    QELSIM_PEN_VALUES(QELSIM_PEN_INFO)
#undef QELSIM_PEN_INFO
}};

constexpr std::string_view kLedPrefix = "LedColor";

const SPenValueInfo& Info(EPenValue value) { return kPenValues[static_cast<std::size_t>(value)]; }

} // namespace

std::optional<SPenValueName> PenValueByName(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(name);
    // A name with anything after the prefix is settled here and not looked up in the table. The
    // number must fill the rest, lie in 0 to 255 and have no leading zero, so each LED has one
    // spelling: LedColor12 gives 12, LedColor012 and LedColor256 give nothing.
    if (text.size() > kLedPrefix.size() && text.substr(0, kLedPrefix.size()) == kLedPrefix) {
        const std::string_view digits = text.substr(kLedPrefix.size());
        unsigned led = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), led);
        if (error != std::errc() || end != digits.data() + digits.size() || led > 255 ||
            (digits.size() > 1 && digits[0] == '0')) {
            return std::nullopt;
        }
        return SPenValueName{std::nullopt, static_cast<std::uint8_t>(led)};
    }
    for (std::size_t i = 0; i < kPenValues.size(); ++i) {
        if (text == kPenValues[i].m_name) {
            return SPenValueName{static_cast<EPenValue>(i), 0};
        }
    }
    return std::nullopt;
}

unsigned PenValueBits(EPenValue value) { return Info(value).m_bits; }

const PenValueArray& PenValuesInitial() {
    static const PenValueArray s_values = [] {
        PenValueArray values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = kPenValues[i].m_initial;
        }
        return values;
    }();
    return s_values;
}

std::uint64_t CutToWidth(EPenValue value, std::uint64_t raw) {
    const unsigned bits = PenValueBits(value);
    // A shift by 64 would be undefined, so full-width entries pass unchanged; with 16 bits,
    // 0x12345 becomes 0x2345.
    return bits >= 64 ? raw : raw & ((std::uint64_t{1} << bits) - 1);
}

} // namespace qelsim
