#include "component/LManager.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "qel/CEventNotifier.h"
#include "qel/CHandle.h"
#include "qel/Manager.h"

namespace {

// Deletes a pen; its failure becomes firstFailure unless one came earlier.
void DeleteKeepingFirstFailure(LPen* pPen, std::exception_ptr& firstFailure) {
    try {
        delete pPen;
    } catch (...) {
        if (!firstFailure) {
            firstFailure = std::current_exception();
        }
    }
}

} // namespace

LManager::LManager(void* hManager, qel::CEventNotifier& notifier)
    : qel::CManager(hManager, notifier), m_connected(0), m_bClosing(false), m_pWatch(nullptr),
      m_pfnOnPenDisconnect(nullptr), m_pfnOnPenReconnect(nullptr), m_pfnOnNewPen(nullptr) {}

LManager* LManager::Open(qel::CEventNotifier& notifier) { return new LManager(qel::Manager(false), notifier); }

LManager::~LManager() noexcept(false) {
    // A failing pen must not strand the pens after it: they are no longer
    // reachable from anywhere else, so they are deleted too and the first
    // failure is reported once all are gone.
    std::exception_ptr firstFailure;
    m_bClosing = true;
    // A removed pen whose observer is being told is out of the list: it goes
    // here, and its frame learns that the manager has gone.
    for (SWatch* pWatch = m_pWatch; pWatch != nullptr; pWatch = pWatch->m_pOuter) {
        pWatch->m_bDestroyed = true;
        DeleteKeepingFirstFailure(pWatch->m_pPen, firstFailure);
    }
    while (!m_pens.empty() || !m_leaving.empty()) {
        LPen* pPen = nullptr;
        if (!m_pens.empty()) {
            pPen = m_pens.front();
            m_pens.pop_front();
            if (pPen->Connected()) {
                --m_connected;
            }
        } else {
            pPen = m_leaving.back(); // counted no more
            m_leaving.pop_back();
        }
        DeleteKeepingFirstFailure(pPen, firstFailure);
    }
    if (firstFailure && std::uncaught_exceptions() == 0) {
        std::rethrow_exception(firstFailure);
    }
}

void LManager::SetPenCallbacks(PenCallback funcNew, PenCallback funcDisconnect, PenCallback funcReconnect) {
    m_pfnOnNewPen = funcNew;
    m_pfnOnPenDisconnect = funcDisconnect;
    m_pfnOnPenReconnect = funcReconnect;
}

void LManager::SetPenObserver(const SPenObserver& observer) { m_observer = observer; }

LPen* LManager::GetFirstConnectedPen() const {
    if (m_connected == 0) {
        return nullptr;
    }
    for (LPen* pPen : m_pens) {
        if (pPen->Connected()) {
            return pPen;
        }
    }
    return nullptr;
}

qel::CPen* LManager::OnNewPen(void* hPen, std::uint32_t connection, qel::CEventNotifier& notifier) {
    // A pen that fails in its constructor has released the handle itself;
    // when there is no memory for the pen, nobody took the handle over, and
    // it is ours to close.
    std::unique_ptr<LPen> pPen(new (std::nothrow) LPen(hPen, connection, notifier));
    if (!pPen) {
        if (hPen != nullptr) {
            const qel::CHandle unclaimed(hPen);
        }
        throw std::bad_alloc();
    }
    if (pPen->GoneWhenRegistered() && TracksRemovals()) {
        // The application never heard of it, and the library tells no more of it: it goes untold.
        Discard(pPen.release());
        return nullptr;
    }
    m_pens.push_back(pPen.get());
    LPen* pTracked = pPen.release();
    if (pTracked->Connected()) {
        ++m_connected;
    }
    pTracked->SetTracker(this);
    pTracked->SetOnPenDisconnect(m_pfnOnPenDisconnect);
    pTracked->SetOnPenReconnect(m_pfnOnPenReconnect);
    pTracked->SetObserver(m_observer);
    // Either may release the manager with its pens: nothing of them is touched after it.
    if (m_observer.Observing()) {
        m_observer.Notify(*pTracked, SPenEvent(EPenEvent::Added));
    } else if (m_pfnOnNewPen != nullptr) {
        m_pfnOnNewPen();
    }
    return pTracked;
}

void LManager::OnError(std::uint32_t /*error*/) {}

void LManager::CountConnection(bool bWasConnected, bool bConnected) {
    if (bConnected && !bWasConnected) {
        ++m_connected;
    } else if (bWasConnected && !bConnected) {
        --m_connected;
    }
}

void LManager::OnPenRemoved(LPen& pen, bool bWasConnected) {
    Untrack(pen);
    SWatch watch{&pen, m_pWatch, false};
    m_pWatch = &watch;
    std::exception_ptr handlerFailure;
    try {
        m_observer.Notify(pen, SPenEvent(EPenEvent::Removed, bWasConnected ? 1u : 0u));
    } catch (...) {
        handlerFailure = std::current_exception();
    }
    if (!watch.m_bDestroyed) {
        m_pWatch = watch.m_pOuter;
        try {
            Discard(&pen);
        } catch (...) {
            if (!handlerFailure) {
                throw;
            }
        }
    }
    if (handlerFailure) {
        std::rethrow_exception(handlerFailure);
    }
}

bool LManager::Forget(LPen& pen) {
    if (!Untrack(pen)) {
        return false;
    }
    Discard(&pen);
    return true;
}

bool LManager::Untrack(LPen& pen) {
    const auto found = std::find(m_pens.begin(), m_pens.end(), &pen);
    if (found == m_pens.end()) {
        return false;
    }
    m_pens.erase(found);
    if (pen.Connected()) {
        --m_connected;
    }
    // Until it is deleted (after its observer is told, or once a flush has
    // ended) the pen may still receive events: none is counted or told, as
    // it is nobody's pen any more.
    pen.SetTracker(nullptr);
    pen.SetObserver(SPenObserver{});
    pen.SetOnPenDisconnect(nullptr);
    pen.SetOnPenReconnect(nullptr);
    return true;
}

void LManager::Discard(LPen* pPen) {
    std::exception_ptr firstFailure;
    if (qel::CEventNotifier::Flushing()) {
        try {
            m_leaving.push_back(pPen);
            return;
        } catch (const std::bad_alloc&) {
            // No room to wait: it goes now, nested flush and all.
        }
    }
    DeleteKeepingFirstFailure(pPen, firstFailure);
    // Each deletion's flush may hand more pens to wait; they go here, one
    // after the other, rather than each inside the flush of the one before.
    while (!m_leaving.empty()) {
        LPen* pWaiting = m_leaving.back();
        m_leaving.pop_back();
        DeleteKeepingFirstFailure(pWaiting, firstFailure);
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}
