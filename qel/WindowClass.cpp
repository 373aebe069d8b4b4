/*
 * Makes sure a window class exists, so that asking again succeeds.
 */
#include "qel/WindowClass.h"

namespace qel {

bool EnsureWindowClass(const WNDCLASSA& wndClass) {
    WNDCLASSA found{};
    if (GetClassInfoA(wndClass.hInstance, wndClass.lpszClassName, &found) != FALSE) {
        return true;
    }
    // Another thread may register it after the lookup.
    return RegisterClassA(&wndClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace qel
