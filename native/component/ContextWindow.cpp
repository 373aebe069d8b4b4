// The window behind a synchronization context of the .NET side. Work posted
// to the context from any thread has to reach the one thread that dispatches
// it, in the order of that thread's other messages (the pen events among
// them), and wake a thread that waits for messages: a message posted to a
// hidden window of that thread does both. The window belongs to the context,
// not to any component, as a context outlives the managers made under it.
#include <atomic>

#include "component/HiddenWindow.h"
#include "component/NativeBoundary.h"
#include "component/QelNetNative.h"
#include "qel/CWindowsError.h"

using qelnet::AnyNull;
using qelnet::Guarded;

namespace {

constexpr const char* kClassName = "Tavrex::QelNet::SynchronizationContext";
// The window is the context's own, so any number of the application range serves.
constexpr UINT kWorkMessage = WM_APP + 1;

std::atomic<QelNetContextWork> g_onWork{nullptr};

LRESULT CALLBACK ContextWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kWorkMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    // Any program may post here: the forwarder checks the context it is given.
    if (const QelNetContextWork pfnForwarder = g_onWork.load()) {
        pfnForwarder(reinterpret_cast<void*>(lParam));
    }
    return 0;
}

} // namespace

extern "C" {

QELNET_API int32_t QELNET_CALL QelNet_SetContextForwarder(QelNetContextWork forwarder) {
    g_onWork = forwarder;
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_CreateContextWindow(void** window, int32_t* code) {
    if (AnyNull(window)) {
        return QELNET_E_ARGUMENT;
    }
    *window = nullptr;
    return Guarded(code, [&] { *window = qelnet::CreateHiddenWindow(kClassName, &ContextWindowProc); });
}

QELNET_API int32_t QELNET_CALL QelNet_PostToContextWindow(void* window, void* context, int32_t* code) {
    if (AnyNull(window)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        if (PostMessageA(static_cast<HWND>(window), kWorkMessage, 0, reinterpret_cast<LPARAM>(context)) == FALSE) {
            qel::ThrowLastError("PostMessageA");
        }
    });
}

QELNET_API int32_t QELNET_CALL QelNet_DestroyContextWindow(void* window, int32_t* code) {
    if (AnyNull(window)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        if (DestroyWindow(static_cast<HWND>(window)) == FALSE) {
            qel::ThrowLastError("DestroyWindow");
        }
    });
}

} // extern "C"
