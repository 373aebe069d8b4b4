/*
 * Registers the window class, then creates the window, and raises at whichever step fails, so a
 * caller never receives a null handle.
 */
#include "component/HiddenWindow.h"

#include "component/DllMain.h"
#include "qel/CWindowsError.h"
#include "qel/WindowClass.h"

namespace qelnet {

HWND CreateHiddenWindow(const char* pszClassName, WNDPROC pfnWindowProc) {
    const HINSTANCE hInstance = ModuleInstance();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = pfnWindowProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = pszClassName;
    if (!qel::EnsureWindowClass(windowClass)) {
        qel::ThrowLastError("RegisterClassA");
    }
    // Without WS_VISIBLE it never shows; being top-level rather than message-only, it also
    // receives broadcast messages, which pfnWindowProc must pass on or ignore.
    const HWND hWnd =
        CreateWindowExA(0, pszClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
    if (hWnd == nullptr) {
        qel::ThrowLastError("CreateWindowExA");
    }
    return hWnd;
}

} // namespace qelnet
