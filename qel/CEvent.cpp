#include "qel/CEvent.h"

#include "qel/CException.h"

namespace qel {

// The base is built first, so a null hEvent raises there and never reaches EventPtr.
CEvent::CEvent(void* hEvent) : CHandle(hEvent), m_pEvent(EventPtr(hEvent)) {}

CEvent::CEvent(const CEvent& event) : CHandle(event), m_pEvent(EventPtr(*this)) {}

const CEvent& CEvent::operator=(const CEvent& event) {
    try {
        CHandle::operator=(event);
    } catch (...) {
        if (static_cast<void*>(*this) == nullptr) {
            m_pEvent = nullptr; // the old handle, and with it its record, is gone
        }
        throw;
    }
    m_pEvent = nullptr; // until the fetch proves which record the handle has now
    m_pEvent = EventPtr(*this);
    return *this;
}

_QEL_EVENT* CEvent::EventPtr(void* h) {
    _QEL_EVENT* pRecord = nullptr;
    Check(QEL_EventPtr(h, &pRecord));
    return pRecord;
}

void CEvent::Description(std::uint32_t event, std::uint32_t uParam1, std::uint32_t uParam2,
                         std::string& description) {
    std::uint32_t length = 0;
    // The length query's result is not reported: a failure leaves the length at 0.
    QEL_EventDescription(event, uParam1, uParam2, nullptr, 0, &length);
    description.resize(length);
    Check(QEL_EventDescription(event, uParam1, uParam2, description.data(), length, nullptr));
}

} // namespace qel
