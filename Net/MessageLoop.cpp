// A message loop for hosts that run none of their own, such as console
// programs: the notifications reach the component only when its creating
// thread dispatches window messages.
#include "Net/NativeBoundary.h"
#include "Net/QelNetNative.h"

using qelnet::AnyNull;
using qelnet::Guarded;

extern "C" {

QELNET_API int32_t QELNET_CALL QelNet_DispatchPending(uint32_t* dispatched, int32_t* quit) {
    if (AnyNull(dispatched, quit)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        *dispatched = 0;
        *quit = 0;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (msg.message == WM_QUIT) {
                *quit = 1;
                return;
            }
            DispatchMessageA(&msg);
            ++*dispatched;
        }
    });
}

QELNET_API int32_t QELNET_CALL QelNet_WaitMessage(uint32_t timeoutMs, int32_t* arrived) {
    if (AnyNull(arrived)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        // The wait only hears of messages that arrive after the queue was last
        // looked at, so one already pending is reported without waiting.
        MSG msg{};
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE) {
            *arrived = 1;
            return;
        }
        const DWORD dwResult = MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
        if (dwResult == WAIT_FAILED) {
            qelnet::ThrowLastError();
        }
        *arrived = dwResult == WAIT_OBJECT_0 ? 1 : 0;
    });
}

} // extern "C"
