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

CHandle::CHandle(const CHandle& h) : m_handle(nullptr) { Check(QEL_DuplicateHandle(h.m_handle, &m_handle)); }

const CHandle& CHandle::operator=(const CHandle& h) {
    if (h.m_handle == m_handle) {
        return *this;
    }
    // Null only after an earlier failed duplicate: there is nothing to close,
    // and the object can become whole again through this assignment.
    if (m_handle != nullptr) {
        Check(QEL_CloseHandle(m_handle));
    }
    const auto result = QEL_DuplicateHandle(h.m_handle, &m_handle);
    if (result < 0) {
        // The old value is closed and the library may already have handed it
        // to another object; whatever a failing call left here is not ours
        // either. This object must never close it.
        m_handle = nullptr;
        throw CException(result);
    }
    return *this;
}

// Raising while an exception propagates would end the program, so the close
// failure is dropped whenever any exception is in flight. Comparing with the
// count at construction would instead raise for a handle made and destroyed
// inside a destructor that runs during unwinding (as the flush of a sink's
// queued events does) and end the program there.
CHandle::~CHandle() noexcept(false) {
    if (m_handle == nullptr) {
        return;
    }
    const auto result = QEL_CloseHandle(m_handle);
    if (result < 0 && std::uncaught_exceptions() == 0) {
        throw CException(result);
    }
}

} // namespace qel
