// A message loop for hosts that run none of their own, such as console
// programs: the notifications reach the component only when its creating
// thread dispatches window messages.
#include "Win32Api.h"
#include "component/AbiBool.h"
#include "component/NativeBoundary.h"
#include "component/QelNetNative.h"
#include "qel/CWindowsError.h"

using qelnet::AnyNull;
using qelnet::Guarded;

extern "C" {

QELNET_API int32_t QELNET_CALL QelNet_DispatchPending(uint32_t* dispatched, QelNetBool* quit) {
    if (AnyNull(dispatched, quit)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        *dispatched = 0;
        *quit = QELNET_FALSE;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (msg.message == WM_QUIT) {
                *quit = QELNET_TRUE;
                return;
            }
            DispatchMessageA(&msg);
            ++*dispatched;
        }
    });
}

namespace {

// Waits for a message of the calling thread: true when one is pending. A
// message already pending counts, also one that a peek has seen and left
// (MWMO_INPUTAVAILABLE), so no peek is needed first: under Wine each peek is
// a round trip to its server.
bool WaitForMessage(DWORD dwMilliseconds) {
    const DWORD dwResult = MsgWaitForMultipleObjectsEx(0, nullptr, dwMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (dwResult == WAIT_FAILED) {
        qel::ThrowLastError("MsgWaitForMultipleObjectsEx");
    }
    return dwResult == WAIT_OBJECT_0;
}

} // namespace

QELNET_API int32_t QELNET_CALL QelNet_WaitMessage(uint32_t timeoutMs, QelNetBool* arrived) {
    if (AnyNull(arrived)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] { *arrived = qelnet::ToAbiBool(WaitForMessage(timeoutMs)); });
}

QELNET_API int32_t QELNET_CALL QelNet_GetAndDispatchOne(uint32_t* dispatched, QelNetBool* quit) {
    if (AnyNull(dispatched, quit)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        *dispatched = 0;
        *quit = QELNET_FALSE;
        MSG msg{};
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) {
            qel::ThrowLastError("GetMessageA");
        }
        if (got == FALSE) {
            *quit = QELNET_TRUE;
            return;
        }
        DispatchMessageA(&msg);
        *dispatched = 1;
    });
}

} // extern "C"
