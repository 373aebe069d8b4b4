#include "Net/LManager.h"

#include <exception>
#include <memory>
#include <new>

#include "qel/CHandle.h"
#include "qel/Manager.h"

LManager::LManager(void* hManager, qel::CEventNotifier& notifier)
    : qel::CManager(hManager, notifier), m_pfnOnPenDisconnect(nullptr), m_pfnOnPenReconnect(nullptr),
      m_pfnOnNewPen(nullptr) {}

LManager* LManager::Open(qel::CEventNotifier& notifier) { return new LManager(qel::Manager(false), notifier); }

LManager::~LManager() noexcept(false) {
    // A failing pen must not strand the pens after it: they are no longer
    // reachable from anywhere else, so they are deleted too and the first
    // failure is reported once all are gone.
    std::exception_ptr firstFailure;
    while (!m_pens.empty()) {
        LPen* pPen = m_pens.front();
        m_pens.pop_front();
        try {
            delete pPen;
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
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

std::uint32_t LManager::ConnectedPens() const {
    std::uint32_t count = 0;
    for (const LPen* pPen : m_pens) {
        if (pPen->Connected()) {
            ++count;
        }
    }
    return count;
}

LPen* LManager::GetFirstConnectedPen() const {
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
    m_pens.push_back(pPen.get());
    LPen* pTracked = pPen.release();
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
