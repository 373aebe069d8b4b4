#include "component/Component.h"

#include <utility>

#include "component/DllMain.h"
#include "component/LiveComponents.h"
#include "component/TeardownWindow.h"
#include "qel/CWindowsError.h"

namespace qelnet {

CComponent::CComponent(void* pContext)
    : m_notifier(pContext), m_pManager(nullptr), m_hTeardown(nullptr), m_dwCreator(GetCurrentThreadId()),
      m_pResumeContext(nullptr), m_entry{this}, m_bPosted(false), m_bThreadEnded(false) {}

CComponent::~CComponent() {
    try {
        ReleaseParts();
    } catch (...) {
        // Only a release that Release did not perform comes here, with no one to tell.
    }
}

std::unique_ptr<CComponent> CComponent::Create(const SPenCallbacks& callbacks, void* pContext,
                                               std::exception_ptr& releaseFailure) {
    std::unique_ptr<CComponent> pComponent(new CComponent(pContext));
    try {
        if (!pComponent->m_notifier.Create(ModuleInstance())) {
            // Without the window no notification could ever arrive. Its error
            // is read before anything else can change it.
            qel::ThrowLastError("CreateWindowExA");
        }
        pComponent->m_hTeardown = CreateTeardownWindow();
        pComponent->m_pManager = LManager::Open(pComponent->m_notifier);
        pComponent->m_pManager->SetPenCallbacks(callbacks.m_pfnNewPen, callbacks.m_pfnPenDisconnect,
                                                callbacks.m_pfnPenReconnect);
        pComponent->m_pManager->SetPenObserver(callbacks.m_observer);
        pComponent->m_pManager->Populate();
        pComponent->m_pResumeContext = callbacks.m_observer.m_pContext;
        // What Populate queued goes with this thread's queue if the thread
        // ends without dispatching it.
        WatchThreadEnd();
    } catch (...) {
        // The caller gets no component to release: the failure that stopped
        // the construction is the one to raise, whatever the release does.
        try {
            pComponent->ReleaseParts();
        } catch (...) {
            releaseFailure = std::current_exception();
        }
        throw;
    }
    CLiveComponents::Instance().Enlist(*pComponent);
    return pComponent;
}

void CComponent::Release(std::unique_ptr<CComponent> pComponent) {
    if (pComponent->OnCreatingThread() && !qel::CEventNotifier::Flushing()) {
        CLiveComponents::Instance().Delist(*pComponent);
        pComponent->ReleaseParts();
        return;
    }
    if (!PostTeardown(pComponent)) {
        // The creating thread has ended, its windows with it: nothing can
        // dispatch to the parts any more.
        pComponent->ReleaseParts();
    }
}

void CComponent::EndThread() noexcept {
    for (CComponent* pHandedOver : CLiveComponents::Instance().TakeOfEndingThread()) {
        ReleaseQuietly(std::unique_ptr<CComponent>(pHandedOver));
    }
}

void CComponent::ReleaseOrphaned() noexcept {
    for (CComponent* pOrphaned : CLiveComponents::Instance().TakeOrphaned()) {
        ReleaseQuietly(std::unique_ptr<CComponent>(pOrphaned));
    }
}

void CComponent::ReleaseQuietly(std::unique_ptr<CComponent> pComponent) noexcept {
    try {
        pComponent->ReleaseParts();
    } catch (...) {
        // Nobody waits for this release.
    }
}

void CComponent::PostResume(void* pContext) const {
    if (!qelnet::PostResume(m_hTeardown, pContext)) {
        qel::ThrowLastError("PostMessageA");
    }
}

bool CComponent::OnCreatingThread() const {
    return GetCurrentThreadId() == m_dwCreator && !m_bThreadEnded && IsWindow(m_hTeardown) != FALSE;
}

void CComponent::ReleaseParts() {
    std::exception_ptr firstFailure;
    try {
        // The memory is released also when the destructor raises.
        delete std::exchange(m_pManager, nullptr);
    } catch (...) {
        firstFailure = std::current_exception();
    }
    m_notifier.Destroy();
    const HWND hTeardown = std::exchange(m_hTeardown, nullptr);
    if (hTeardown != nullptr && DestroyWindow(hTeardown) == FALSE && !firstFailure) {
        firstFailure = std::make_exception_ptr(qel::CWindowsError(GetLastError(), "DestroyWindow"));
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

} // namespace qelnet
