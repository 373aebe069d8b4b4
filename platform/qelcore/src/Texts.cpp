/*
 * Produces the readable texts for result codes, event records and identifiers. Event texts are
 * chosen by event code, because the two parameters mean something different for each; the error
 * events also embed the text of their result code. Nothing here keeps state, and each call returns
 * a string of its own.
 */
#include "Texts.h"

#include <array>
#include <cstdio>

#include "Qelcore.h"

namespace qelsim {
namespace {

struct SErrorInfo {
    std::int32_t m_code;
    const char* m_text;
};

// The size is written out, so a new code needs it raised too. A size larger than the list would
// leave entries with a null text.
constexpr std::array<SErrorInfo, 11> kErrors = {{
    {QEL_OK, "Success"},
    {QEL_E_INVALID_HANDLE, "Invalid handle: closed, unknown or of the wrong kind"},
    {QEL_E_INVALID_ARG, "Invalid argument: null pointer or value out of range"},
    {QEL_E_NO_MEMORY, "Out of memory"},
    {QEL_E_NOT_CONNECTED, "The pen is not connected"},
    {QEL_E_PEN_REMOVED, "The pen is no longer present"},
    {QEL_E_BAD_STATE, "Not allowed in the current state"},
    {QEL_E_BAD_KEY, "The key was refused"},
    {QEL_E_NOTIFY_FAILED, "A notification could not be posted"},
    {QEL_E_DEVICE, "The pen reported a failure"},
    {QEL_E_OTHER, "Other failure"},
}};

// Formats twice: the first call only measures, the second writes. The arguments pass through C
// varargs, so strings must come as char pointers. A formatting error yields an empty string.
template <class... Args>
std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The extra byte is for the terminator, which lands on the string's own.
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace

std::string ErrorText(std::int32_t error) {
    for (const SErrorInfo& info : kErrors) {
        if (info.m_code == error) {
            return info.m_text;
        }
    }
    return "Unknown error";
}

std::string EventText(std::uint32_t code, std::uint32_t param1, std::uint32_t param2) {
    // Result codes are signed but travel in an unsigned parameter: 0xFFFFFFFF reads as -1.
    const auto error = static_cast<std::int32_t>(param1);
    switch (code) {
    case QEL_EVENT_NEW_PEN:
        return Format("New pen: handle 0x%08X, connection %u", param1, param2);
    case QEL_EVENT_MANAGER_ERROR:
        // The temporary string lives until the full expression ends, so its pointer stays valid
        // throughout Format.
        return Format("Manager error %d: %s", error, ErrorText(error).c_str());
    case QEL_EVENT_PEN_RECONNECT:
        return Format("Pen reconnected: connection %u", param1);
    case QEL_EVENT_PEN_DISCONNECT:
        return "Pen disconnected";
    case QEL_EVENT_RAW_DATA:
        return Format("Raw data: buffer handle 0x%08X, end of data: %s", param1, param2 != 0 ? "yes" : "no");
    case QEL_EVENT_WRITE_AK:
        return Format("Write acknowledged: buffer %u, %u bytes", param1, param2);
    case QEL_EVENT_PEN_ERROR:
        return Format("Pen error %d: %s", error, ErrorText(error).c_str());
    default:
        return Format("Event %u: param1 0x%08X, param2 0x%08X", code, param1, param2);
    }
}

std::string IdText(std::uint64_t number) {
    // Each half is padded to eight digits: 0x123456789 gives "0000000123456789".
    return Format("%08X%08X", static_cast<unsigned>(number >> 32), static_cast<unsigned>(number & 0xFFFFFFFFu));
}

} // namespace qelsim
