#pragma once

#include <cstdint>
#include <cstdlib>

#include "Win32Api.h"

namespace qelnet {

// A pointer-sized value of each thread, 0 until the thread sets it, kept in
// the platform's own thread-local storage: MinGW's runtime emulates C++
// thread_local with a look-up through its own tables (GetLastError,
// TlsGetValue and SetLastError each time), too dear for a value that every
// pen event reads; a TLS slot is one read of the thread's block. Nothing is
// torn down at thread exit. TTag makes each value a variable of its own.
template <typename TTag>
class CThreadValue {
public:
    CThreadValue() = delete;

#if defined(_WIN32)
    // Sets the last error to 0, as TlsGetValue does.
    static std::uintptr_t Get() noexcept { return reinterpret_cast<std::uintptr_t>(TlsGetValue(s_dwIndex)); }
    static void Set(std::uintptr_t value) noexcept { TlsSetValue(s_dwIndex, reinterpret_cast<void*>(value)); }

private:
    static DWORD AllocateIndex() noexcept {
        const DWORD dwIndex = TlsAlloc();
        if (dwIndex == TLS_OUT_OF_INDEXES) {
            // At load, with no caller to tell: a process without a free slot
            // cannot load the modules that it needs either.
            std::abort();
        }
        return dwIndex;
    }
    // Allocated as the module loads, kept until the process ends.
    static inline const DWORD s_dwIndex = AllocateIndex();
#else
    static std::uintptr_t Get() noexcept { return t_value; }
    static void Set(std::uintptr_t value) noexcept { t_value = value; }

private:
    static inline thread_local std::uintptr_t t_value = 0;
#endif
};

} // namespace qelnet
