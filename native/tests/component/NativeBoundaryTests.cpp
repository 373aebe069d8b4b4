// The exception boundary of the C ABI: every exception becomes a status.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "component/NativeBoundary.h"

namespace {

// One row of the table. The test runs m_body directly and through both Guarded calls, so it must
// throw the same thing each time and keep no state between runs.
struct SBoundaryCase {
    std::string m_name;
    std::function<void()> m_body;
    std::int32_t m_expectedStatus;
    std::int32_t m_expectedCode; // kUntouched when the status carries no number
};

// Preset in the code before a call, so that a code left alone can be told from one written, even
// from a written 0. It must differ from every real code in the table.
constexpr std::int32_t kUntouched = 12345;

TEST(NativeBoundary, TurnsEveryExceptionIntoItsStatus) {
    // Codes compare as signed 32-bit numbers: 0x8007000E is expected as -2147024882, the same
    // bits.
    const std::vector<SBoundaryCase> cases{
        {"success", [] {}, QELNET_OK, kUntouched},
        {"library failure", [] { throw qel::CException(-9); }, QELNET_E_LIBRARY, -9},
        {"invalid handle", [] { throw qel::CException(qel::kInvalidHandleCode); }, QELNET_E_LIBRARY,
         qel::kInvalidHandleCode},
        {"Windows error", [] { throw qel::CWindowsError(1410, "RegisterClassA"); }, QELNET_E_WIN32, 1410},
        {"Windows error, all 32 bits", [] { throw qel::CWindowsError(0x8007000Eu, "CreateWindowExA"); }, QELNET_E_WIN32,
         static_cast<std::int32_t>(0x8007000Eu)},
        // Only the typed error carries a Windows number: any other integer is nobody's code.
        {"bare number", [] { throw std::uint32_t{1410}; }, QELNET_E_UNEXPECTED, kUntouched},
        {"system error of another category", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
         QELNET_E_UNEXPECTED, kUntouched},
        {"memory", [] { throw std::bad_alloc(); }, QELNET_E_NO_MEMORY, kUntouched},
        {"managed handler", [] { throw CManagedHandlerFailed(); }, QELNET_E_HANDLER, kUntouched},
        {"standard exception", [] { throw std::runtime_error("x"); }, QELNET_E_UNEXPECTED, kUntouched},
        {"other type", [] { throw 7; }, QELNET_E_UNEXPECTED, kUntouched},
    };
    for (const SBoundaryCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        std::int32_t code = kUntouched;
        EXPECT_EQ(qelnet::Guarded(&code, c.m_body), c.m_expectedStatus);
        EXPECT_EQ(code, c.m_expectedCode);
        // Without a place for the code, the status must still be the same.
        EXPECT_EQ(qelnet::Guarded(nullptr, c.m_body), c.m_expectedStatus);
        // As a failure caught elsewhere and reported later.
        std::exception_ptr failure;
        // Catches everything, since some rows throw plain integers, which a handler for
        // std::exception would let through.
        try {
            c.m_body();
        } catch (...) {
            failure = std::current_exception();
        }
        // The success row throws nothing and leaves this null, so it has no failure to translate.
        if (failure) {
            // A fresh variable, so that the code Guarded wrote above cannot satisfy this check.
            std::int32_t laterCode = kUntouched;
            EXPECT_EQ(qelnet::StatusOf(failure, &laterCode), c.m_expectedStatus);
            EXPECT_EQ(laterCode, c.m_expectedCode);
        }
    }
}

} // namespace
