#include "qel/CWindowsError.h"

#include <string>

#include "Win32Api.h"

namespace qel {

#ifndef _WIN32
namespace {

// The stand-in's errors with the meaning Windows gives them; any other number
// is named by itself.
class CStandInCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override {
        switch (static_cast<std::uint32_t>(code)) {
        case ERROR_SUCCESS:
            return "success";
        case ERROR_ACCESS_DENIED:
            return "access denied";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "not enough memory";
        case ERROR_INVALID_PARAMETER:
            return "invalid parameter";
        case ERROR_MOD_NOT_FOUND:
            return "module not found";
        case ERROR_MESSAGE_SYNC_ONLY:
            return "message only for synchronous calls";
        case ERROR_INVALID_WINDOW_HANDLE:
            return "invalid window handle";
        case ERROR_CANNOT_FIND_WND_CLASS:
            return "window class not found";
        case ERROR_CLASS_ALREADY_EXISTS:
            return "window class already exists";
        case ERROR_CLASS_DOES_NOT_EXIST:
            return "window class does not exist";
        case ERROR_INVALID_INDEX:
            return "invalid index";
        default:
            return "Windows error " + std::to_string(static_cast<std::uint32_t>(code));
        }
    }
};

} // namespace
#endif

const std::error_category& WindowsCategory() noexcept {
#ifdef _WIN32
    return std::system_category();
#else
    static const CStandInCategory category;
    return category;
#endif
}

CWindowsError::CWindowsError(std::uint32_t code, const char* pszFunction)
    : std::system_error(static_cast<int>(code), WindowsCategory(), pszFunction), m_pszFunction(pszFunction) {}

void ThrowLastError(const char* pszFunction) {
    const DWORD dwError = GetLastError();
    throw CWindowsError(static_cast<std::uint32_t>(dwError), pszFunction);
}

} // namespace qel
