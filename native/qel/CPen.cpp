#include "qel/CPen.h"

#include <cstdint>

#include "Qelcore.h"
#include "qel/CEvent.h"
#include "qel/CException.h"
#include "qel/EventParam.h"
#include "qel/TextQuery.h"

namespace qel {

// A failure after the registration leaves while the object is still a CPen:
// events queued so far meet CPen::Cleanup, not what the base's teardown would
// do with them, which cannot reach the raw-data buffers they carry.
CPen::CPen(void* hPen, std::uint32_t connection, CEventNotifier& notifier)
    : IEventSink(hPen, notifier), m_id(FirstId()), m_name(), m_connection(connection) {
    try {
        InitData();
    } catch (...) {
        Leave(ERefused::Drop);
        throw;
    }
}

CId CPen::FirstId() {
    try {
        return CId(PenId(*this));
    } catch (...) {
        Leave(ERefused::Drop);
        throw;
    }
}

// While the object is still a CPen, so queued raw data reach CPen::Cleanup.
// If the registration cannot be closed the pen is not closed either.
CPen::~CPen() noexcept(false) {
    if (Leave(ERefused::Raise)) {
        QEL_PenClose(*this);
    }
}

void* CPen::PenId(void* hPen) {
    void* hId = nullptr;
    Check(QEL_PenId(hPen, &hId));
    return hId;
}

void CPen::InitData() {
    QueryText(m_name, [this](char* buffer, std::uint32_t size, std::uint32_t* length) {
        return QEL_PenName(*this, buffer, size, length);
    });
}

void CPen::UpdateData() {
    const CId id(PenId(*this));
    m_id = id;
    InitData();
}

void CPen::OnEvent(const CEvent& event) {
    const std::uint32_t code = event->event;
    const std::uint32_t param1 = event->param1;
    const std::uint32_t param2 = event->param2;
    switch (code) {
    case QEL_EVENT_PEN_RECONNECT:
        m_connection = param1;
        UpdateData();
        OnReconnect();
        break;
    case QEL_EVENT_PEN_DISCONNECT:
        m_connection = 0;
        OnDisconnect();
        break;
    case QEL_EVENT_RAW_DATA:
        OnRawData(HandleParam(param1), param2 != 0);
        break;
    case QEL_EVENT_WRITE_AK:
        OnWriteAk(param1, param2);
        break;
    case QEL_EVENT_PEN_ERROR:
        OnError(param1);
        break;
    default:
        OnEvent(code, param1, param2);
        break;
    }
}

void CPen::Cleanup(const CEvent& event) {
    if (event->event == QEL_EVENT_RAW_DATA) {
        QEL_CloseHandle(HandleParam(event->param1)); // nothing to do about a failure here
    }
}

void CPen::OnEvent(std::uint32_t, std::uint32_t, std::uint32_t) {}

} // namespace qel
