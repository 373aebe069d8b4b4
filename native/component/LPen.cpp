#include "component/LPen.h"

#include "Qelcore.h"
#include "component/LManager.h"
#include "qel/CBuffer.h"
#include "qel/CEvent.h"
#include "qel/CException.h"

LPen::LPen(void* hPen, std::uint32_t connectionType, qel::CEventNotifier& notifier)
    : qel::CPen(hPen, connectionType, notifier), m_pfnOnPenDisconnect(nullptr), m_pfnOnPenReconnect(nullptr),
      m_pTracker(nullptr), m_pContext(nullptr), m_bGoneWhenRegistered(false) {
    ConfirmConnection();
}

void LPen::OnEvent(const qel::CEvent& event) {
    const std::uint32_t code = event->event;
    if (m_pTracker == nullptr || (code != QEL_EVENT_PEN_DISCONNECT && code != QEL_EVENT_PEN_RECONNECT)) {
        qel::CPen::OnEvent(event);
        return;
    }
    const bool bWasConnected = Connected();
    const bool bConnected = code == QEL_EVENT_PEN_RECONNECT && event->param1 != 0;
    // Counted before the base changes the state: a reconnection whose
    // identifier cannot be read still changes it, and a handler may release
    // the pen, so nothing can be counted afterwards.
    m_pTracker->CountConnection(bWasConnected, bConnected);
    if (code == QEL_EVENT_PEN_DISCONNECT && m_pTracker->TracksRemovals() && HasGone()) {
        SetConnection(0);
        m_pTracker->OnPenRemoved(*this, bWasConnected); // may delete this pen
        return;
    }
    qel::CPen::OnEvent(event);
}

// As for ConfirmConnection, any device query will do: the library refuses
// each one for a removed pen with the same code.
bool LPen::HasGone() const {
    try {
        static_cast<void>(FWVersion());
    } catch (const qel::CException& e) {
        return e.Code() == QEL_E_PEN_REMOVED;
    }
    return false;
}

void LPen::ConfirmConnection() {
    // Any device query will do: the library refuses each one for a pen that
    // is not connected or has gone. The firmware version is one the component
    // never reads otherwise.
    try {
        static_cast<void>(FWVersion());
        if (!Connected()) {
            SetConnection(kConnectionUnreported);
        }
    } catch (const qel::CException& e) {
        if (e.Code() == QEL_E_NOT_CONNECTED || e.Code() == QEL_E_PEN_REMOVED) {
            SetConnection(0);
        }
        m_bGoneWhenRegistered = e.Code() == QEL_E_PEN_REMOVED;
    }
}

void LPen::SetOnPenDisconnect(PenCallback funcPtr) { m_pfnOnPenDisconnect = funcPtr; }

void LPen::SetOnPenReconnect(PenCallback funcPtr) { m_pfnOnPenReconnect = funcPtr; }

void LPen::SetObserver(const SPenObserver& observer) { m_observer = observer; }

// Either call may release the pen: nothing of it is touched after it.
void LPen::OnDisconnect() {
    if (m_observer.Observing()) {
        m_observer.Notify(*this, SPenEvent(EPenEvent::Disconnected));
    } else if (m_pfnOnPenDisconnect != nullptr) {
        m_pfnOnPenDisconnect();
    }
}

void LPen::OnReconnect() {
    if (m_observer.Observing()) {
        m_observer.Notify(*this, SPenEvent(EPenEvent::Reconnected));
    } else if (m_pfnOnPenReconnect != nullptr) {
        m_pfnOnPenReconnect();
    }
}

// The owner closes the buffer once, on the way out whatever the observer
// does (an owner closing while an exception unwinds drops the close's
// failure); the observer may release this pen, which the buffer outlives.
void LPen::OnRawData(void* hBuffer, bool eof) {
    const qel::CBuffer buffer(hBuffer);
    if (!m_observer.Observing()) {
        return;
    }
    const _QEL_BUFFER& record = buffer.Record(); // a success that gave no record raises
    m_observer.Notify(*this, SPenEvent(EPenEvent::RawData, 0, eof ? 1u : 0u, record.data, record.size));
}

void LPen::OnWriteAk(std::uint32_t bufferId, std::uint32_t bytes) {
    if (m_observer.Observing()) {
        m_observer.Notify(*this, SPenEvent(EPenEvent::WriteAcknowledged, bufferId, bytes));
    }
}

void LPen::OnError(std::uint32_t error) {
    if (m_observer.Observing()) {
        m_observer.Notify(*this, SPenEvent(EPenEvent::Error, error));
    }
}
