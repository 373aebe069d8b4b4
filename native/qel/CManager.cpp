#include "qel/CManager.h"

#include <cstdint>

#include "Qelcore.h"
#include "qel/CEvent.h"
#include "qel/CException.h"
#include "qel/EventParam.h"

namespace qel {

CManager::CManager(void* hManager, CEventNotifier& notifier) : IEventSink(hManager, notifier) {}

CManager::~CManager() noexcept(false) { Leave(ERefused::Raise); }

void CManager::Populate() { Check(QEL_ManagerPopulate(*this)); }

void CManager::OnEvent(const CEvent& event) {
    const std::uint32_t code = event->event;
    const std::uint32_t param1 = event->param1;
    switch (code) {
    case QEL_EVENT_NEW_PEN:
        OnNewPen(HandleParam(param1), event->param2, m_rNotifier);
        break;
    case QEL_EVENT_MANAGER_ERROR:
        OnError(param1);
        break;
    default:
        OnEvent(code, param1, event->param2);
        break;
    }
}

void CManager::Cleanup(const CEvent& event) {
    if (event->event == QEL_EVENT_NEW_PEN) {
        QEL_CloseHandle(HandleParam(event->param1)); // no pen object took it; nothing to do about a failure
    }
}

void CManager::OnEvent(std::uint32_t, std::uint32_t, std::uint32_t) {}

} // namespace qel
