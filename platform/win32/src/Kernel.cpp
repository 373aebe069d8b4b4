#include "Win32Messaging.h"

#include <unistd.h>

#include <chrono>
#include <thread>

extern "C" {

WIN32MSG_EXPORT void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        // Sleep(0) gives up the rest of the time slice.
        std::this_thread::yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

// The kernel's thread identifier, unique among running threads and valid
// until the thread's very end, as on Windows.
WIN32MSG_EXPORT DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }

} // extern "C"
