/*
 * Empties the calling thread's message queue, either dispatching each message or discarding it.
 */
#include "MessagePump.h"

namespace qeltest {

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

void DropQueued(HWND hWnd, UINT first, UINT last) {
    MSG msg;
    while (PeekMessageA(&msg, hWnd, first, last, PM_REMOVE)) {
    }
}

} // namespace qeltest
