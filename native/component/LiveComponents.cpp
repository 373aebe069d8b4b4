#include "component/LiveComponents.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "component/Component.h"
#include "qel/CWindowsError.h"
#include "qel/ContainedFailure.h"

namespace qelnet {

namespace {

#if !defined(_WIN32)
// At process exit, the handed-over releases that no thread can perform any
// more are performed; the list stays, and stays locked, for whatever comes
// later. Windows forbids calls into other modules while the process ends,
// so there the process's end takes them.
struct CExitSweep {
    CExitSweep() = default;
    CExitSweep(const CExitSweep&) = delete;
    CExitSweep& operator=(const CExitSweep&) = delete;
    ~CExitSweep() {
        // Nothing managed may be called any more: the runtime ends before
        // the static destructors run.
        qel::SetContainedFailureHook(nullptr);
        for (CComponent* pComponent : CLiveComponents::Instance().TakeAtExit()) {
            CComponent::ReleaseQuietly(std::unique_ptr<CComponent>(pComponent));
        }
    }
};
#endif

} // namespace

CLiveComponents& CLiveComponents::Instance() {
    // Never destroyed, and made without allocating: the first look may come
    // when no memory is left.
    union UNeverDestroyed {
        UNeverDestroyed() : m_components() {}
        ~UNeverDestroyed() {}
        UNeverDestroyed(const UNeverDestroyed&) = delete;
        UNeverDestroyed& operator=(const UNeverDestroyed&) = delete;
        CLiveComponents m_components;
    };
    static UNeverDestroyed s_components;
#if !defined(_WIN32)
    // Made on first use, after the libraries that releasing calls into, so
    // that it runs before they go at process exit.
    static const CExitSweep s_exitSweep;
#endif
    return s_components.m_components;
}

void CLiveComponents::Enlist(CComponent& component) noexcept {
    const std::lock_guard lock(m_mutex);
    m_components.splice(m_components.end(), component.m_entry);
}

void CLiveComponents::Delist(CComponent& component) noexcept {
    const std::lock_guard lock(m_mutex);
    Unlink(component);
}

void CLiveComponents::Unlink(CComponent& component) noexcept {
    const auto found = std::find(m_components.begin(), m_components.end(), &component);
    if (found != m_components.end()) {
        component.m_entry.splice(component.m_entry.end(), m_components, found);
    }
}

bool CLiveComponents::Post(std::unique_ptr<CComponent>& pComponent, UINT message) {
    CComponent* const pPosted = pComponent.get();
    HWND hWnd = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (pPosted->m_bThreadEnded) {
            Unlink(*pPosted);
            pPosted->m_hTeardown = nullptr;
            return false;
        }
        // Listed as handed over before the post, so that the window's procedure finds it.
        pPosted->m_bPosted = true;
        hWnd = pPosted->m_hTeardown;
    }
    pComponent.release();
    if (PostMessageA(hWnd, message, 0, reinterpret_cast<LPARAM>(pPosted)) != FALSE) {
        return true;
    }
    // Only a window that is gone, with the thread that owned it, makes
    // releasing on the caller's thread safe; any other failure leaves the
    // component to a thread that may still use it, listed, so that it goes
    // once that thread has ended.
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_INVALID_WINDOW_HANDLE) {
        throw qel::CWindowsError(dwError, "PostMessageA");
    }
    // Null when another thread found the window gone meanwhile and took it.
    pComponent = TakePosted(hWnd, reinterpret_cast<LPARAM>(pPosted));
    if (pComponent == nullptr) {
        return true;
    }
    pComponent->m_hTeardown = nullptr;
    return false;
}

std::unique_ptr<CComponent> CLiveComponents::TakePosted(HWND hWnd, LPARAM named) noexcept {
    const std::lock_guard lock(m_mutex);
    // Compared, never followed, until it is known to name a listed component.
    const auto found = std::find(m_components.begin(), m_components.end(), reinterpret_cast<CComponent*>(named));
    if (found == m_components.end() || !(*found)->m_bPosted || (*found)->m_hTeardown != hWnd) {
        return nullptr;
    }
    CComponent* const pComponent = *found;
    pComponent->m_entry.splice(pComponent->m_entry.end(), m_components, found);
    return std::unique_ptr<CComponent>(pComponent);
}

bool CLiveComponents::FindResumeContext(HWND hWnd, void*& pContext) noexcept {
    const DWORD dwCurrent = GetCurrentThreadId();
    const std::lock_guard lock(m_mutex);
    for (const CComponent* pComponent : m_components) {
        if (pComponent->m_hTeardown == hWnd && pComponent->m_dwCreator == dwCurrent && !pComponent->m_bThreadEnded) {
            pContext = pComponent->m_pResumeContext;
            return true;
        }
    }
    return false;
}

template <typename TPredicate>
std::list<CComponent*> CLiveComponents::TakePostedWhere(TPredicate&& taken) noexcept {
    std::list<CComponent*> posted;
    const std::lock_guard lock(m_mutex);
    for (auto listed = m_components.begin(); listed != m_components.end();) {
        const auto next = std::next(listed);
        if ((*listed)->m_bPosted && taken(**listed)) {
            posted.splice(posted.end(), m_components, listed);
        }
        listed = next;
    }
    return posted;
}

// The windows are asked under the lock, so a component that a live window
// takes meanwhile is not among them.
std::list<CComponent*> CLiveComponents::TakeOrphaned() noexcept { return TakePostedWhere(&ForgetIfGone); }

std::list<CComponent*> CLiveComponents::TakeOfEndingThread() noexcept {
    const DWORD dwEnding = GetCurrentThreadId();
    {
        const std::lock_guard lock(m_mutex);
        for (CComponent* pComponent : m_components) {
            if (pComponent->m_dwCreator == dwEnding && !pComponent->m_bThreadEnded) {
                pComponent->m_notifier.Drain();
                pComponent->m_bThreadEnded = !pComponent->m_bPosted;
            }
        }
    }
    return TakePostedWhere([dwEnding](const CComponent& component) { return component.m_dwCreator == dwEnding; });
}

bool CLiveComponents::ForgetIfGone(CComponent& component) noexcept {
    if (IsWindow(component.m_hTeardown) != FALSE) {
        return false;
    }
    component.m_hTeardown = nullptr;
    return true;
}

std::list<CComponent*> CLiveComponents::TakeAtExit() noexcept {
    const DWORD dwExiting = GetCurrentThreadId();
    return TakePostedWhere([dwExiting](CComponent& component) {
        if (component.m_dwCreator != dwExiting) {
            return ForgetIfGone(component);
        }
        // Released with nothing queued, so that no handler runs.
        component.m_notifier.Drain();
        return true;
    });
}

} // namespace qelnet
