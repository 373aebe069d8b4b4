// Teardown from another thread. The finaliser, or a Dispose on a thread other
// than the creating one, must not touch the notifier, the manager or the
// pens while the creating thread may still dispatch notifications to them:
// it posts them to a hidden window of the creating thread instead, whose
// procedure releases them there, between two dispatches.
//
// A posted message goes with its queue when the creating thread ends before
// dispatching it. So every posted teardown is also kept in a process-wide
// list until it has run, and a teardown whose window has gone (with its
// thread, as nothing else destroys it first) is released by whichever thread
// looks next: nothing can dispatch to those objects any more.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "Net/DllMain.h"
#include "Net/LManager.h"
#include "Net/ManagedHandlerScope.h"
#include "Net/NativeBoundary.h"
#include "Net/QelNetNative.h"
#include "qel/CEventNotifier.h"
#include "qel/WindowClass.h"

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

// A teardown handed to a window, waiting for the window's thread.
struct SPostedTeardown {
    HWND m_hWnd;
    LManager* m_pManager;
    qel::CEventNotifier* m_pNotifier;
};

// The teardowns posted and not yet run, one per window at most (each
// instance has its own). An entry leaves the list exactly once, to the one
// thread that then releases its objects.
class CPostedTeardowns {
public:
    CPostedTeardowns() = default;
    CPostedTeardowns(const CPostedTeardowns&) = delete;
    CPostedTeardowns& operator=(const CPostedTeardowns&) = delete;
#if !defined(_WIN32)
    // At process exit, the teardowns of threads that have ended are released
    // too. Windows forbids calls into other modules while the process ends,
    // so there the process's end takes them.
    ~CPostedTeardowns() {
        try {
            Release(TakeOrphaned());
        } catch (const std::bad_alloc&) {
            // Nothing more can be done as the process ends.
        }
    }
#endif

    // Raises std::bad_alloc, adding nothing.
    void Add(const SPostedTeardown& teardown) {
        const std::lock_guard lock(m_mutex);
        m_teardowns.push_back(teardown);
    }

    // False when hWnd has no teardown waiting: another thread has taken it.
    bool Take(HWND hWnd, SPostedTeardown& teardown) {
        const std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_teardowns.begin(), m_teardowns.end(),
                                        [hWnd](const SPostedTeardown& posted) { return posted.m_hWnd == hWnd; });
        if (found == m_teardowns.end()) {
            return false;
        }
        teardown = *found;
        m_teardowns.erase(found);
        return true;
    }

    // The teardowns whose window has gone. The windows are asked under the
    // lock, so a teardown that a live window takes meanwhile is not among them.
    std::vector<SPostedTeardown> TakeOrphaned() {
        std::vector<SPostedTeardown> orphaned;
        const std::lock_guard lock(m_mutex);
        const auto gone = std::stable_partition(m_teardowns.begin(), m_teardowns.end(),
                                                [](const SPostedTeardown& posted) { return IsWindow(posted.m_hWnd); });
        orphaned.assign(gone, m_teardowns.end());
        m_teardowns.erase(gone, m_teardowns.end());
        return orphaned;
    }

    static void Release(const std::vector<SPostedTeardown>& teardowns) noexcept {
        for (const SPostedTeardown& teardown : teardowns) {
            Teardown(teardown.m_pManager, teardown.m_pNotifier);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<SPostedTeardown> m_teardowns;
};

// Made on first use, after the libraries that releasing calls into, so that
// it goes before them at process exit.
CPostedTeardowns& PostedTeardowns() {
    static CPostedTeardowns s_teardowns;
    return s_teardowns;
}

} // namespace

namespace qelnet {

// Trivially destructible: a thread-local with a destructor is not reliably
// torn down at thread exit in every Windows runtime. The list of windows
// whose teardown arrived while a managed handler ran exists only while a
// handler runs that deferred something. One thread-local rather than two, as
// every pen event looks it up: with MinGW's runtime each lookup of a
// thread-local is three system calls (GetLastError, TlsGetValue, SetLastError).
struct SManagedHandlers {
    unsigned m_depth;
    std::vector<HWND>* m_pDeferred;
};

} // namespace qelnet

namespace {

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
                handlers.m_pDeferred = new std::vector<HWND>();
            }
            handlers.m_pDeferred->push_back(hWnd);
        } catch (const std::bad_alloc&) {
            // Without memory to remember it, the teardown is left undone:
            // releasing now could pull the objects from under the handler.
            // It stays listed, and goes once this thread has ended.
        }
        return 0;
    }
    SPostedTeardown teardown{};
    if (PostedTeardowns().Take(hWnd, teardown)) {
        Teardown(teardown.m_pManager, teardown.m_pNotifier);
    }
    DestroyWindow(hWnd);
    return 0;
}

void RegisterTeardownClass(HINSTANCE hInstance) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &TeardownProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = kClassName;
    if (!qel::EnsureWindowClass(windowClass)) {
        qelnet::ThrowLastError();
    }
}

} // namespace

namespace qelnet {

CManagedHandlerScope::CManagedHandlerScope() noexcept : m_pHandlers(&t_managedHandlers) { ++m_pHandlers->m_depth; }

CManagedHandlerScope::~CManagedHandlerScope() {
    if (--m_pHandlers->m_depth != 0 || m_pHandlers->m_pDeferred == nullptr) {
        return;
    }
    // Queued behind the event in dispatch, so that they run once it is done.
    // A post that fails leaves the objects unreleased rather than released
    // under the event's frames.
    const std::unique_ptr<std::vector<HWND>> pDeferred(std::exchange(m_pHandlers->m_pDeferred, nullptr));
    for (const HWND hWnd : *pDeferred) {
        PostMessageA(hWnd, kTeardownMessage, 0, 0);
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
        const HWND hWnd = static_cast<HWND>(window);
        // Listed before the post, so that the window's procedure finds it.
        PostedTeardowns().Add(
            {hWnd, static_cast<LManager*>(manager), static_cast<qel::CEventNotifier*>(notifier)});
        if (PostMessageA(hWnd, kTeardownMessage, 0, 0) != FALSE) {
            *posted = 1;
            return;
        }
        // Only a window that is gone, with the thread that owned it, makes
        // releasing on the caller's thread safe; any other failure leaves the
        // objects to a thread that may still use them, listed, so that they
        // go once that thread has ended.
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_INVALID_WINDOW_HANDLE) {
            throw static_cast<std::uint32_t>(dwError);
        }
        // Already taken when another thread found the window gone meanwhile
        // and released them.
        SPostedTeardown unposted{};
        *posted = PostedTeardowns().Take(hWnd, unposted) ? 0 : 1;
    });
}

QELNET_API int32_t QELNET_CALL QelNet_ReleaseOrphanedTeardowns(uint32_t* released) {
    if (AnyNull(released)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        const std::vector<SPostedTeardown> orphaned = PostedTeardowns().TakeOrphaned();
        CPostedTeardowns::Release(orphaned);
        *released = static_cast<std::uint32_t>(orphaned.size());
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
