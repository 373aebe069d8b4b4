// The layer's two failure types, as code that knows only the standard
// library catches them.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "Win32Api.h"
#include "qel/CException.h"
#include "qel/CWindowsError.h"

namespace {

TEST(Exceptions, LibraryFailureIsAStandardExceptionThatNamesItsCode) {
    struct SCase {
        std::int32_t m_code;
        std::string m_text;
    };
    const std::vector<SCase> cases{
        {-5, "Qelcore failure -5"},
        {std::numeric_limits<std::int32_t>::min(), "Qelcore failure -2147483648"},
        {qel::kInvalidHandleCode, "Qelcore failure 0x80070006: no handle, or an invalid one"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.m_text);
        try {
            throw qel::CException(c.m_code);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.m_text);
            const auto* pFailure = dynamic_cast<const qel::CException*>(&e);
            ASSERT_NE(pFailure, nullptr);
            EXPECT_EQ(pFailure->Code(), c.m_code);
        }
    }
}

TEST(Exceptions, WindowsErrorIsASystemErrorOfItsFunction) {
    try {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        qel::ThrowLastError("DestroyWindow");
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().category(), qel::WindowsCategory());
#if defined(_WIN32)
        EXPECT_EQ(e.code().category(), std::system_category());
#endif
        EXPECT_EQ(static_cast<DWORD>(e.code().value()), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(std::string(e.what()), "DestroyWindow: " + e.code().message());
        const auto* pError = dynamic_cast<const qel::CWindowsError*>(&e);
        ASSERT_NE(pError, nullptr);
        EXPECT_EQ(pError->Code(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_STREQ(pError->Function(), "DestroyWindow");
    }
}

TEST(Exceptions, WindowsErrorKeepsAll32Bits) {
    const qel::CWindowsError error(0x8007000Eu, "CreateWindowExA");
    EXPECT_EQ(error.Code(), 0x8007000Eu);
}

#if !defined(_WIN32)
// The stand-in has no system texts: its own errors are named, any other
// number by itself.
TEST(Exceptions, StandInCategoryNamesItsErrors) {
    const std::error_category& category = qel::WindowsCategory();
    EXPECT_STREQ(category.name(), "win32");
    EXPECT_EQ(category.message(static_cast<int>(ERROR_CLASS_ALREADY_EXISTS)), "window class already exists");
    EXPECT_EQ(category.message(99999), "Windows error 99999");
}
#endif

} // namespace
