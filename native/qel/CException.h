#pragma once

#include <cstdint>
#include <exception>

namespace qel {

// A failing library result, or 0x80070006 for a null handle. Thrown by value;
// the code is 32 bits wide on every platform. A std::exception, so that code
// that knows nothing of the library still finds a text: the code, as the
// library's own texts need a library call that a handler cannot make.
class CException : public std::exception {
public:
    explicit CException(std::int32_t code);

    std::int32_t Code() const { return m_code; }
    const char* what() const noexcept override { return m_szText; }

private:
    std::int32_t m_code;
    // Written once the code is known, so that copies share nothing and
    // what() neither allocates nor fails.
    char m_szText[64];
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
