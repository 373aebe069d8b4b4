#pragma once

#include <cstdint>

namespace qel {

// The layer's one exception: a failing library result, or 0x80070006 for a
// null handle. Thrown by value. The code is 32 bits wide on every platform.
class CException {
public:
    explicit CException(std::int32_t code) : m_code(code) {}

    std::int32_t Code() const { return m_code; }

private:
    std::int32_t m_code;
};

// The code raised for a null raw handle: E_HANDLE, as a signed 32-bit value.
inline constexpr std::int32_t kInvalidHandleCode = static_cast<std::int32_t>(0x80070006u);

// Raises CException for a negative library result; returns the result otherwise.
inline std::int32_t Check(std::int32_t result) {
    if (result < 0) {
        throw CException(result);
    }
    return result;
}

} // namespace qel
