#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "component/CManagedHandlerFailed.h"
#include "component/QelNetNative.h"
#include "qel/CException.h"
#include "qel/CWindowsError.h"

// The one place where exceptions of the native layer become the statuses of
// the C ABI: an exception unwinding into the managed caller would end the
// process.
namespace qelnet {

inline void SetCode(std::int32_t* code, std::int32_t value) {
    if (code != nullptr) {
        *code = value;
    }
}

// True when any of the pointers is null.
template <typename... TPointers>
bool AnyNull(TPointers... pointers) {
    return ((pointers == nullptr) || ...);
}

// Runs body and returns QELNET_OK, or the status of the exception it raised,
// with its number in *code where the status carries one. The status follows
// the exception's type alone: a library failure, a Windows error, no memory,
// a managed handler's failure; anything else, a bare number too, is
// unexpected and carries no number, as nothing says whose number it would be.
template <typename TBody>
std::int32_t Guarded(std::int32_t* code, TBody&& body) noexcept {
    try {
        body();
        return QELNET_OK;
    } catch (const qel::CException& e) {
        SetCode(code, e.Code());
        return QELNET_E_LIBRARY;
    } catch (const qel::CWindowsError& e) {
        SetCode(code, static_cast<std::int32_t>(e.Code()));
        return QELNET_E_WIN32;
    } catch (const std::bad_alloc&) {
        return QELNET_E_NO_MEMORY;
    } catch (const CManagedHandlerFailed&) {
        return QELNET_E_HANDLER;
    } catch (...) {
        return QELNET_E_UNEXPECTED;
    }
}

// The status of a failure caught elsewhere, with its number in *code where
// the status carries one.
inline std::int32_t StatusOf(const std::exception_ptr& failure, std::int32_t* code) noexcept {
    return Guarded(code, [&] { std::rethrow_exception(failure); });
}

} // namespace qelnet
