// Teardown from another thread. The finaliser, or a Dispose on a thread other
// than the creating one, must not touch the notifier, the manager or the
// pens while the creating thread may still dispatch notifications to them:
// it posts them to a hidden window of the creating thread instead, whose
// procedure releases them there, between two dispatches.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Net/DllMain.h"
#include "Net/LManager.h"
#include "Net/ManagedHandlerScope.h"
#include "Net/NativeBoundary.h"
#include "Net/QelNetNative.h"
#include "qel/CEventNotifier.h"

using qelnet::AnyNull;
using qelnet::Guarded;

namespace {

constexpr const char* kClassName = "Tavrex::QelNet::Teardown";
// The window is the component's own, so any number of the application range serves.
constexpr UINT kTeardownMessage = WM_APP + 1;

// Nobody waits for a posted teardown, so its failures have no one to reach
// and are dropped. The notifier goes even when deleting the manager failed:
// the manager's memory is released either way.
void Teardown(LManager* pManager, qel::CEventNotifier* pNotifier) noexcept {
    try {
        delete pManager;
    } catch (...) {
    }
    if (pNotifier != nullptr) {
        try {
            pNotifier->Destroy();
            delete pNotifier;
        } catch (...) {
        }
    }
}

} // namespace

namespace qelnet {

// Teardowns that arrived while a managed handler ran on this thread.
struct SDeferredTeardown {
    HWND m_hWnd;
    WPARAM m_manager;
    LPARAM m_notifier;
};

// Trivially destructible: a thread-local with a destructor is not reliably
// torn down at thread exit in every Windows runtime. The list exists only
// while a handler runs that deferred something. One thread-local rather than
// two, as every pen event looks it up: with MinGW's runtime each lookup of a
// thread-local is three system calls (GetLastError, TlsGetValue, SetLastError).
struct SManagedHandlers {
    unsigned m_depth;
    std::vector<SDeferredTeardown>* m_pDeferred;
};

} // namespace qelnet

namespace {

using qelnet::SDeferredTeardown;
using qelnet::SManagedHandlers;

thread_local SManagedHandlers t_managedHandlers{0, nullptr};

LRESULT CALLBACK TeardownProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kTeardownMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    SManagedHandlers& handlers = t_managedHandlers;
    if (handlers.m_depth != 0) {
        try {
            if (handlers.m_pDeferred == nullptr) {
                handlers.m_pDeferred = new std::vector<SDeferredTeardown>();
            }
            handlers.m_pDeferred->push_back({hWnd, wParam, lParam});
        } catch (const std::bad_alloc&) {
            // Without memory to remember it, the teardown is left undone:
            // releasing now could pull the objects from under the handler.
        }
        return 0;
    }
    Teardown(reinterpret_cast<LManager*>(wParam), reinterpret_cast<qel::CEventNotifier*>(lParam));
    DestroyWindow(hWnd);
    return 0;
}

void RegisterTeardownClass(HINSTANCE hInstance) {
    WNDCLASSA windowClass{};
    if (GetClassInfoA(hInstance, kClassName, &windowClass) != FALSE) {
        return;
    }
    windowClass.lpfnWndProc = &TeardownProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0) {
        qelnet::ThrowLastError();
    }
}

} // namespace

namespace qelnet {

// The scope keeps the address of its thread's state, so that a pen event
// looks the thread-local up once, not once per use.
CManagedHandlerScope::CManagedHandlerScope() noexcept : m_pHandlers(&t_managedHandlers) { ++m_pHandlers->m_depth; }

CManagedHandlerScope::~CManagedHandlerScope() {
    if (--m_pHandlers->m_depth != 0 || m_pHandlers->m_pDeferred == nullptr) {
        return;
    }
    // Queued behind the event in dispatch, so that they run once it is done.
    // A post that fails leaves the objects unreleased rather than released
    // under the event's frames.
    const std::unique_ptr<std::vector<SDeferredTeardown>> pDeferred(
        std::exchange(m_pHandlers->m_pDeferred, nullptr));
    for (const SDeferredTeardown& deferred : *pDeferred) {
        PostMessageA(deferred.m_hWnd, kTeardownMessage, deferred.m_manager, deferred.m_notifier);
    }
}

} // namespace qelnet

extern "C" {

QELNET_API int32_t QELNET_CALL QelNet_TeardownWindowCreate(void** window, int32_t* code) {
    if (AnyNull(window)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        const HINSTANCE hInstance = ModuleInstance();
        RegisterTeardownClass(hInstance);
        const HWND hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance,
                                          nullptr);
        if (hWnd == nullptr) {
            qelnet::ThrowLastError();
        }
        *window = hWnd;
    });
}

QELNET_API int32_t QELNET_CALL QelNet_PostTeardown(void* window, void* manager, void* notifier, int32_t* posted,
                                                  int32_t* code) {
    if (AnyNull(window, posted)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        *posted = 0;
        if (PostMessageA(static_cast<HWND>(window), kTeardownMessage, reinterpret_cast<WPARAM>(manager),
                         reinterpret_cast<LPARAM>(notifier)) != FALSE) {
            *posted = 1;
            return;
        }
        // Only a window that is gone, with the thread that owned it, makes
        // releasing on the caller's thread safe; any other failure leaves the
        // objects to a thread that may still use them.
        if (GetLastError() != ERROR_INVALID_WINDOW_HANDLE) {
            qelnet::ThrowLastError();
        }
    });
}

QELNET_API int32_t QELNET_CALL QelNet_ReleaseMustWait(int32_t* mustPost) {
    if (AnyNull(mustPost)) {
        return QELNET_E_ARGUMENT;
    }
    *mustPost = qel::CEventNotifier::Flushing() ? 1 : 0;
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_TeardownWindowDestroy(void* window, int32_t* code) {
    if (AnyNull(window)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        if (DestroyWindow(static_cast<HWND>(window)) == FALSE) {
            qelnet::ThrowLastError();
        }
    });
}

} // extern "C"
