// Teardown from another thread. The finaliser, or a Dispose on a thread other
// than the creating one, must not touch the notifier, the manager or the
// pens while the creating thread may still dispatch notifications to them:
// the component is posted to a hidden window of the creating thread instead,
// whose procedure releases it there, between two dispatches.
//
// A posted message goes with its queue when the creating thread ends before
// dispatching it. So every posted component is also kept in a process-wide
// list until it has been released, and one whose window has gone (with its
// thread, as nothing else destroys it first) is released by whichever thread
// looks next: nothing can dispatch to its parts any more.
#include "Net/TeardownWindow.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "Net/Component.h"
#include "Net/DllMain.h"
#include "Net/ManagedHandlerScope.h"
#include "Net/NativeBoundary.h"
#include "qel/WindowClass.h"

namespace {

constexpr const char* kClassName = "Tavrex::QelNet::Teardown";
// The window is the component's own, so any number of the application range serves.
constexpr UINT kTeardownMessage = WM_APP + 1;
constexpr UINT kResumeMessage = WM_APP + 2;

std::atomic<qelnet::ResumeHandler> g_pfnResume{nullptr};

} // namespace

namespace qelnet {

// The components posted and not yet released, each with its own entry: it
// leaves the list exactly once, to the one thread that then releases it.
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
        for (CComponent* pOrphaned : TakeOrphaned()) {
            CComponent::ReleaseQuietly(std::unique_ptr<CComponent>(pOrphaned));
        }
    }
#endif

    bool Post(std::unique_ptr<CComponent>& pComponent) {
        const HWND hWnd = pComponent->m_hTeardown;
        // Listed before the post, so that the window's procedure finds it.
        Add(*pComponent.release());
        if (PostMessageA(hWnd, kTeardownMessage, 0, 0) != FALSE) {
            return true;
        }
        // Only a window that is gone, with the thread that owned it, makes
        // releasing on the caller's thread safe; any other failure leaves the
        // component to a thread that may still use it, listed, so that it goes
        // once that thread has ended.
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_INVALID_WINDOW_HANDLE) {
            throw static_cast<std::uint32_t>(dwError);
        }
        // Null when another thread found the window gone meanwhile and took it.
        pComponent = Take(hWnd);
        if (pComponent == nullptr) {
            return true;
        }
        pComponent->m_hTeardown = nullptr;
        return false;
    }

    // The listed component of the window, or null when another thread has
    // taken it.
    std::unique_ptr<CComponent> Take(HWND hWnd) noexcept {
        const std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_posted.begin(), m_posted.end(),
                                        [hWnd](const CComponent* pPosted) { return pPosted->m_hTeardown == hWnd; });
        if (found == m_posted.end()) {
            return nullptr;
        }
        CComponent* pComponent = *found;
        pComponent->m_posted.splice(pComponent->m_posted.end(), m_posted, found);
        return std::unique_ptr<CComponent>(pComponent);
    }

    // The components whose window has gone. The windows are asked under the
    // lock, so a component that a live window takes meanwhile is not among them.
    std::list<CComponent*> TakeOrphaned() noexcept {
        std::list<CComponent*> orphaned;
        const std::lock_guard lock(m_mutex);
        for (auto posted = m_posted.begin(); posted != m_posted.end();) {
            const auto next = std::next(posted);
            if (IsWindow((*posted)->m_hTeardown) == FALSE) {
                (*posted)->m_hTeardown = nullptr;
                orphaned.splice(orphaned.end(), m_posted, posted);
            }
            posted = next;
        }
        return orphaned;
    }

private:
    void Add(CComponent& component) noexcept {
        const std::lock_guard lock(m_mutex);
        m_posted.splice(m_posted.end(), component.m_posted);
    }

    std::mutex m_mutex;
    std::list<CComponent*> m_posted;
};

} // namespace qelnet

namespace {

using qelnet::CComponent;

// Made on first use, after the libraries that releasing calls into, so that
// it goes before them at process exit.
qelnet::CPostedTeardowns& PostedTeardowns() {
    static qelnet::CPostedTeardowns s_teardowns;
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
    if (message == kResumeMessage) {
        // Not deferred inside a managed handler: what resumes holds no native
        // object across the dispatch, unlike a handler below which the pens'
        // frames lie, and work that waits for a dispatch must not wait for
        // the outermost handler.
        if (const qelnet::ResumeHandler pfnResume = g_pfnResume.load()) {
            pfnResume(reinterpret_cast<void*>(lParam));
        }
        return 0;
    }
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
    // A message that nobody listed (any program may post to a window) finds
    // nothing to take and is ignored. The release destroys this window last.
    if (std::unique_ptr<CComponent> pComponent = PostedTeardowns().Take(hWnd)) {
        CComponent::ReleaseQuietly(std::move(pComponent));
    }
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

HWND CreateTeardownWindow() {
    const HINSTANCE hInstance = ModuleInstance();
    RegisterTeardownClass(hInstance);
    const HWND hWnd =
        CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
    if (hWnd == nullptr) {
        ThrowLastError();
    }
    return hWnd;
}

bool PostTeardown(std::unique_ptr<CComponent>& pComponent) { return PostedTeardowns().Post(pComponent); }

void SetResumeHandler(ResumeHandler pfnHandler) noexcept { g_pfnResume = pfnHandler; }

bool PostResume(HWND hWnd, void* pContext) noexcept {
    return PostMessageA(hWnd, kResumeMessage, 0, reinterpret_cast<LPARAM>(pContext)) != FALSE;
}

std::list<CComponent*> TakeOrphanedTeardowns() noexcept { return PostedTeardowns().TakeOrphaned(); }

} // namespace qelnet
