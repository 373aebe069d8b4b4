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
#include "component/TeardownWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "component/Component.h"
#include "component/HiddenWindow.h"
#include "component/LiveComponents.h"
#include "component/ManagedHandlerScope.h"
#include "component/NativeBoundary.h"
#include "component/ThreadValue.h"

namespace {

constexpr const char* kClassName = "Tavrex::QelNet::Teardown";
// The window is the component's own, so any number of the application range serves.
constexpr UINT kTeardownMessage = WM_APP + 1;
constexpr UINT kResumeMessage = WM_APP + 2;

std::atomic<qelnet::ResumeHandler> g_pfnResume{nullptr};

// A deferred teardown: the window and the component its message named.
struct SDeferred {
    HWND m_hWnd;
    LPARAM m_named;
};

// Plain values of the thread, as a thread-local with a destructor is not
// reliably torn down at thread exit in every Windows runtime: how many managed
// handlers run on it, nested, and the list of windows whose teardown arrived
// meanwhile, which exists only while a handler runs that deferred something.
using CHandlerDepth = qelnet::CThreadValue<struct SHandlerDepthTag>;
using CDeferredTeardowns = qelnet::CThreadValue<struct SDeferredTeardownsTag>;

std::vector<SDeferred>* DeferredTeardowns() noexcept {
    return reinterpret_cast<std::vector<SDeferred>*>(CDeferredTeardowns::Get());
}

using qelnet::CComponent;
using qelnet::CLiveComponents;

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
    if (CHandlerDepth::Get() != 0) {
        try {
            std::vector<SDeferred>* pDeferred = DeferredTeardowns();
            if (pDeferred == nullptr) {
                pDeferred = new std::vector<SDeferred>();
                CDeferredTeardowns::Set(reinterpret_cast<std::uintptr_t>(pDeferred));
            }
            pDeferred->push_back({hWnd, lParam});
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

CManagedHandlerScope::CManagedHandlerScope() noexcept { CHandlerDepth::Set(CHandlerDepth::Get() + 1); }

CManagedHandlerScope::~CManagedHandlerScope() {
    const std::uintptr_t depth = CHandlerDepth::Get() - 1;
    CHandlerDepth::Set(depth);
    if (depth != 0 || DeferredTeardowns() == nullptr) {
        return;
    }
    // Queued behind the event in dispatch, so that they run once it is done.
    // A post that fails leaves the objects unreleased rather than released
    // under the event's frames.
    const std::unique_ptr<std::vector<SDeferred>> pDeferred(DeferredTeardowns());
    CDeferredTeardowns::Set(0);
    for (const SDeferred& deferred : *pDeferred) {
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
