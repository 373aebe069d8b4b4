#include "qel/CHandle.h"

#include <exception>

#include "Qelcore.h"
#include "qel/CException.h"

namespace qel {

CHandle::CHandle(void* hHandle) : m_handle(hHandle) {
    if (m_handle == nullptr) {
        throw CException(kInvalidHandleCode);
    }
}

CHandle::CHandle(const CHandle& h) : m_handle(nullptr) {
    Check(QEL_DuplicateHandle(h.m_handle, &m_handle));
}

const CHandle& CHandle::operator=(const CHandle& h) {
    if (h.m_handle == m_handle) {
        return *this;
    }
    Check(QEL_CloseHandle(m_handle));
    // The old handle is closed: from here on this object must never close that
    // value again, since the library may already have given it to another
    // object. A failed duplicate leaves null, which the destructor skips.
    m_handle = nullptr;
    Check(QEL_DuplicateHandle(h.m_handle, &m_handle));
    return *this;
}

CHandle::~CHandle() noexcept(false) {
    if (m_handle == nullptr) {
        return; // an assignment failed after closing: nothing is owned
    }
    const auto result = QEL_CloseHandle(m_handle);
    if (result < 0 && std::uncaught_exceptions() == 0) {
        throw CException(result);
    }
}

} // namespace qel
