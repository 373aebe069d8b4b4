#include "qel/CEvent.h"

#include "qel/TextQuery.h"

namespace qel {

CEvent::CEvent(void* hEvent) : CHandle(hEvent), m_pEvent(EventPtr(hEvent)) {}

CEvent::CEvent(const CEvent& event) : CHandle(event), m_pEvent(EventPtr(*this)) {}

const CEvent& CEvent::operator=(const CEvent& event) {
    AssignRecordView(event, m_pEvent, &EventPtr);
    return *this;
}

_QEL_EVENT* CEvent::EventPtr(void* h) { return FetchRecord(h, &QEL_EventPtr); }

void CEvent::Description(std::uint32_t event, std::uint32_t uParam1, std::uint32_t uParam2, std::string& description) {
    QueryText(description, [=](char* buffer, std::uint32_t size, std::uint32_t* length) {
        return QEL_EventDescription(event, uParam1, uParam2, buffer, size, length);
    });
}

} // namespace qel
