// Teardown from another thread. The finaliser, or a Dispose on a thread other
// than the creating one, must not touch the notifier, the manager or the
// pens while the creating thread may still dispatch notifications to them:
// the component is posted to a hidden window of the creating thread instead,
// whose procedure releases it there, between two dispatches.
//
// A posted message goes with its queue when the creating thread ends before
// dispatching it. So every posted component stays in the process-wide list of
// live components until it has been released: the creating thread releases
// it as it ends, and one whose window has gone without that (with its thread,
// as nothing else destroys it first) is released by whichever thread looks
// next, as nothing can dispatch to its parts any more.
#include "Net/TeardownWindow.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Net/Component.h"
#include "Net/HiddenWindow.h"
#include "Net/LiveComponents.h"
#include "Net/ManagedHandlerScope.h"
#include "Net/NativeBoundary.h"

namespace {

constexpr const char* kClassName = "Tavrex::QelNet::Teardown";
// The window is the component's own, so any number of the application range serves.
constexpr UINT kTeardownMessage = WM_APP + 1;
constexpr UINT kResumeMessage = WM_APP + 2;

std::atomic<qelnet::ResumeHandler> g_pfnResume{nullptr};

} // namespace

namespace qelnet {

// Trivially destructible: a thread-local with a destructor is not reliably
// torn down at thread exit in every Windows runtime. The list of windows
// whose teardown arrived while a managed handler ran exists only while a
// handler runs that deferred something. One thread-local rather than two, as
// every pen event looks it up: with MinGW's runtime each lookup of a
// thread-local is three system calls (GetLastError, TlsGetValue, SetLastError).
struct SManagedHandlers {
    // A deferred teardown: the window and the component its message named.
    struct SDeferred {
        HWND m_hWnd;
        LPARAM m_named;
    };
    unsigned m_depth;
    std::vector<SDeferred>* m_pDeferred;
};

} // namespace qelnet

namespace {

using qelnet::CComponent;
using qelnet::CLiveComponents;
using qelnet::SManagedHandlers;

thread_local SManagedHandlers t_managedHandlers{0, nullptr};

LRESULT CALLBACK TeardownProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kResumeMessage) {
        // Not deferred inside a managed handler: what resumes holds no native
        // object across the dispatch, unlike a handler below which the pens'
        // frames lie, and work that waits for a dispatch must not wait for
        // the outermost handler. Any program may post to a window, and the
        // contexts are small numbers: only the window's own component's
        // context resumes, so that no message runs another component's work
        // on this thread.
        void* pContext = nullptr;
        const qelnet::ResumeHandler pfnResume = g_pfnResume.load();
        if (pfnResume != nullptr && CLiveComponents::Instance().FindResumeContext(hWnd, pContext) &&
            pContext == reinterpret_cast<void*>(lParam)) {
            pfnResume(pContext);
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
                handlers.m_pDeferred = new std::vector<SManagedHandlers::SDeferred>();
            }
            handlers.m_pDeferred->push_back({hWnd, lParam});
        } catch (const std::bad_alloc&) {
            // Without memory to remember it, the teardown is left undone:
            // releasing now could pull the objects from under the handler.
            // It stays listed, and goes once this thread has ended.
        }
        return 0;
    }
    // A message that names no component handed over to this window (any
    // program may post to a window) finds nothing to take and is ignored. The
    // release destroys this window last.
    if (std::unique_ptr<CComponent> pComponent = CLiveComponents::Instance().TakePosted(hWnd, lParam)) {
        CComponent::ReleaseQuietly(std::move(pComponent));
    }
    return 0;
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
    const std::unique_ptr<std::vector<SManagedHandlers::SDeferred>> pDeferred(
        std::exchange(m_pHandlers->m_pDeferred, nullptr));
    for (const SManagedHandlers::SDeferred& deferred : *pDeferred) {
        PostMessageA(deferred.m_hWnd, kTeardownMessage, 0, deferred.m_named);
    }
}

HWND CreateTeardownWindow() { return CreateHiddenWindow(kClassName, &TeardownProc); }

bool PostTeardown(std::unique_ptr<CComponent>& pComponent) {
    return CLiveComponents::Instance().Post(pComponent, kTeardownMessage);
}

void SetResumeHandler(ResumeHandler pfnHandler) noexcept { g_pfnResume = pfnHandler; }

bool PostResume(HWND hWnd, void* pContext) noexcept {
    return PostMessageA(hWnd, kResumeMessage, 0, reinterpret_cast<LPARAM>(pContext)) != FALSE;
}

} // namespace qelnet
