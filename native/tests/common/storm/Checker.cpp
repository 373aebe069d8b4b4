/*
 * Judges a run by comparing components and library counters with the model, and records the
 * outcome as text. Checks go through Expect, which counts them, or straight to Fail, which keeps
 * the first message. How much is compared depends on the moment: some checks hold at any time,
 * others need an empty queue and no armed fault, and the full handle count is made only in runs
 * without Fault steps. Finish comes last, after the teardown.
 */
#include "storm/Checker.h"

#include <sstream>

#include "QelSim.h"
#include "Qelcore.h"
#include "Win32Api.h"

namespace storm {

namespace {

bool QueueEmpty() {
    // The null window covers every window of this thread, and PM_NOREMOVE leaves the message for
    // Pump.
    MSG msg;
    return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

} // namespace

// The condition decides alone, and the two values only fill the message, so a caller may test
// something looser than equality, as Finish does.
template <typename T>
void CChecker::Expect(bool condition, const char* what, T actual, T expected) {
    ++m_rFigures.m_checks;
    if (!condition) {
        std::ostringstream os;
        os << what << ": " << actual << ", expected " << expected;
        Fail(os.str());
    }
}

void CChecker::ExpectEqual(std::uint64_t actual, std::uint64_t expected, const char* what) {
    Expect(actual == expected, what, actual, expected);
}

void CChecker::Fail(const std::string& what) {
    // Later violations often follow from the first, so they are dropped. A text reads like "step
    // 12: connected pens: 2, expected 1".
    if (m_failure.empty()) {
        m_failure = "step " + std::to_string(m_step) + ": " + what;
    }
}

void CChecker::FailUnlessFaulted(const std::string& what) {
    // Armed stays true after a fault has struck or been disarmed, so from the first Fault step on
    // nothing reported here fails the run.
    if (!m_rFaults.Armed()) {
        Fail(what);
    }
}

void CChecker::OperationRaised(const std::string& operation, std::int32_t code, bool quiet) {
    // QEL_E_PEN_REMOVED is accepted while messages are queued and fails the run when quiet;
    // QEL_E_DEVICE fails it either way, unless a fault was armed.
    const bool left = code == QEL_E_PEN_REMOVED || code == QEL_E_NOT_CONNECTED;
    if (!left || quiet) {
        FailUnlessFaulted(operation + " raised " + std::to_string(code));
    }
}

bool CChecker::Quiet() const { return !m_rFaults.Armed() && QueueEmpty(); }

bool CChecker::CallbackMayRun(std::size_t slot, bool tearingDown) {
    if (!m_rModel.Slot(slot).m_live && !tearingDown) {
        Fail("a callback ran for component " + std::to_string(slot) + ", which has gone");
        return false;
    }
    return true;
}

void CChecker::ExpectNoConnectedPens(std::uint32_t connected) {
    // Both answers come from the component itself, so they must agree even while events are
    // queued.
    Expect(connected == 0, "connected pens without a first one", connected, 0u);
}

void CChecker::ExpectInLibrary(std::uint64_t firstPen) {
    Expect(m_rModel.FindSimPen(firstPen) != nullptr, "first pen present", firstPen, firstPen);
}

void CChecker::ExpectPowerOffDelay(std::uint64_t pen, std::uint16_t delay) {
    std::uint64_t stored = 0;
    // If the library has no such value to give, the check is skipped rather than failed.
    if (QelSim_GetPenValue(pen, "AutoPowerOffDelay", &stored) == QEL_OK) {
        ExpectEqual(stored, delay, "power-off delay the pen received");
    }
}

void CChecker::CheckAlways() { ExpectEqual(QelSim_BadHandleCalls(), 0, "calls with a closed or unknown handle"); }

void CChecker::CheckView(std::size_t slot, const SComponent& component) {
    const SSlot& model = m_rModel.Slot(slot);
    std::uint32_t connected = 0;
    const SPenModel* pFirst = nullptr;
    for (const SPenModel& pen : model.m_pens) {
        if (pen.m_connected) {
            ++connected;
            // The first connected pen in the model's order, so m_pens must keep the order in which
            // the manager searches its pens.
            if (pFirst == nullptr) {
                pFirst = &pen;
            }
        }
    }
    ExpectEqual(component.m_pManager->ConnectedPens(), connected, "connected pens");
    const LPen* pPen = component.m_pManager->GetFirstConnectedPen();
    // 0 stands for no pen; the driver's identifiers start at 1.
    ExpectEqual(pPen == nullptr ? 0 : static_cast<std::uint64_t>(pPen->Id()), pFirst == nullptr ? 0 : pFirst->m_id,
                "first connected pen");
    static const char* const kWhat[] = {"new-pen callbacks", "disconnect callbacks", "reconnect callbacks"};
    for (std::size_t kind = 0; kind < kCallbackKinds; ++kind) {
        ExpectEqual(component.m_callbacksSeen[kind], model.m_expected[kind], kWhat[kind]);
    }
    // The model follows the library's own pens, also where an event was
    // lost while a pen's announcement was queued.
    for (const SPenModel& pen : model.m_pens) {
        const SSimPen* pSimPen = m_rModel.FindSimPen(pen.m_id);
        // A pen in the library with the same identifier but another generation is not the one the
        // model tracks, and counts as absent.
        const bool present = pSimPen != nullptr && pSimPen->m_generation == pen.m_generation;
        // A bool has only two values, so on failure the expected one is the opposite of the
        // model's.
        Expect(pen.m_connected == (present && pSimPen->m_connection != 0), "pen state as the library has it",
               pen.m_connected, !pen.m_connected);
    }
}

// Each component agrees with the model, and every handle the library handed
// out is either owned by a live object or closed.
void CChecker::CheckQuiescent(const std::array<SComponent, kSlots>& components) {
    // Depends on the whole run, not on Armed: one Fault step anywhere turns this off, even for the
    // steps before it.
    if (m_withFaults || !Passing()) {
        return;
    }
    std::uint32_t pens = 0;
    std::uint32_t managers = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (m_rModel.Slot(i).m_live) {
            CheckView(i, components[i]);
            pens += static_cast<std::uint32_t>(m_rModel.Slot(i).m_pens.size());
            ++managers;
        }
    }
    ExpectEqual(QelSim_EventsOutstanding(), 0, "event handles left open");
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 0, "event handles left open");
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0, "raw-data buffers left open");
    // Two live components tracking 3 and 1 pens need 4 pen handles, 4 identifiers, 4 + 2 = 6
    // registrations and 2 managers.
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), pens, "pen handles (one per tracked pen)");
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), pens, "identifier handles (one per tracked pen)");
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), pens + managers, "registrations");
    ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), managers, "manager handles");
}

void CChecker::Finish() {
    ExpectEqual(QueueEmpty() ? 0 : 1, 0, "messages left queued after teardown");
    CheckAlways();
    const std::uint32_t open = QelSim_OpenHandles();
    // An upper bound: without struck faults it is 0, while one struck QEL_EventPtr allows up to 2.
    Expect(open <= m_rFaults.HandlesLeftOpen(), "handles open after teardown", open, m_rFaults.HandlesLeftOpen());
    if (!Passing() && !m_rFaults.Struck().empty()) {
        // Appended directly, since Fail would ignore a second message.
        m_failure += " (faults struck: " + m_rFaults.Struck() + ")";
    }
}

} // namespace storm
