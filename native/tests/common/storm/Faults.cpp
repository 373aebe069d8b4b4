#include "storm/Faults.h"

#include <cstring>

#include "QelSim.h"

namespace storm {

void CFaults::Arm(std::uint32_t nthCall, std::int32_t code) {
    m_armed = true;
    QelSim_FailNthCall(nthCall, code);
}

// A refused close leaves its handle open; a refused event record leaves the
// event handle (when the library calls it invalid, the notifier must take it
// for a forgery and not close it) and the handle that only the record names.
void CFaults::NoteStruck(std::size_t step) {
    if (!m_armed) {
        return;
    }
    const char* pFunction = QelSim_FailedNthCall();
    if (pFunction == nullptr) {
        return;
    }
    ++m_rFigures.m_faultsStruck;
    if (!m_struck.empty()) {
        m_struck.append(", ");
    }
    m_struck.append(pFunction).append(" at step ").append(std::to_string(step));
    if (std::strcmp(pFunction, "QEL_CloseHandle") == 0) {
        ++m_handlesLeftOpen;
    } else if (std::strcmp(pFunction, "QEL_EventPtr") == 0) {
        m_handlesLeftOpen += 2;
    }
    Disarm(); // forget it, so it is not counted twice
}

void CFaults::Disarm() { QelSim_FailNthCall(0, 0); }

} // namespace storm
