#pragma once

#include <cstdint>
#include <string>

namespace qelsim {

// The text of a result code; a generic text for codes the library does not know.
std::string ErrorText(std::int32_t error);
// A readable text for an event record.
std::string EventText(std::uint32_t code, std::uint32_t param1, std::uint32_t param2);
// Sixteen uppercase hexadecimal digits.
std::string IdText(std::uint64_t number);

} // namespace qelsim
