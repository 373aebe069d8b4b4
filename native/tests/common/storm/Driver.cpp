/*
 * Turns the two bytes of a step into one call on the simulated library or on the application.
 * Remainders bring each byte into range, so any byte values make a valid step. The model hears of
 * a pen or manager event only after the library has returned QEL_OK, which keeps both in step.
 * Finish must follow the last Apply, as it empties the queue and releases the components.
 */
#include "storm/Driver.h"

#include <cstddef>
#include <iterator>

#include "QelSim.h"
#include "Qelcore.h"

namespace storm {

namespace {

constexpr std::size_t kPenIds = 5;

const std::int32_t kFaultCodes[] = {QEL_E_DEVICE, QEL_E_INVALID_HANDLE, QEL_E_NO_MEMORY, QEL_E_NOT_CONNECTED};

// Gives 1 to 5, never 0: a = 4 is pen 5 and a = 5 is pen 1 again. So few identifiers make steps
// meet the same pens often.
std::uint64_t PenId(std::uint8_t a) { return 1 + a % kPenIds; }

} // namespace

void CDriver::Apply(const SStep& step) {
    const std::uint64_t id = PenId(step.m_a);
    const SSimPen* pSimPen = m_rModel.FindSimPen(id);
    // The same byte picks pen and slot, and each case uses the one it needs.
    const std::size_t slot = step.m_a % kSlots;
    switch (step.m_action) {
    case EAction::AddPen:
        AddPen(id, step.m_b % 3);
        break;
    case EAction::Disconnect:
        if (pSimPen != nullptr && QelSim_DisconnectPen(id) == QEL_OK) {
            ++m_rFigures.m_libraryEvents;
            m_rModel.PenDisconnected(id);
        }
        break;
    case EAction::Reconnect:
        if (pSimPen != nullptr && QelSim_ReconnectPen(id, step.m_b % 3) == QEL_OK) {
            ++m_rFigures.m_libraryEvents;
            m_rModel.PenReconnected(id, step.m_b % 3);
        }
        break;
    case EAction::Remove:
        if (pSimPen != nullptr && QelSim_RemovePen(id) == QEL_OK) {
            ++m_rFigures.m_libraryEvents;
            m_rModel.PenRemoved(id);
        }
        break;
    case EAction::RawData: {
        const std::uint8_t bytes[4] = {step.m_b, 1, 2, 3};
        // The size runs from 0 to 4 and so stays within the buffer: b = 9 sends 4 bytes with the
        // flag set. The model is not told, since no pen changes state.
        if (pSimPen != nullptr && QelSim_SendRawData(id, bytes, step.m_b % 5, step.m_b & 1) == QEL_OK) {
            ++m_rFigures.m_libraryEvents;
        }
        break;
    }
    case EAction::WriteAck:
        PenEvent(pSimPen, QEL_EVENT_WRITE_AK, step.m_b, step.m_b * 7u);
        break;
    case EAction::PenError:
        // The error lies between -1 and -100, so it is never 0.
        PenEvent(pSimPen, QEL_EVENT_PEN_ERROR, static_cast<std::uint32_t>(-1 - step.m_b % 100), 0);
        break;
    case EAction::PenUnknown: {
        // 104 to 110, 112 and up, and low codes: none of them names a pen handler.
        static constexpr std::uint32_t kCodes[] = {104, 105, 110, 112, 5, 0, 1, 0xFFFFFFFFu};
        // b = 11 picks index 3, code 112.
        PenEvent(pSimPen, kCodes[step.m_b % std::size(kCodes)], step.m_b, 0xFFFFFFFFu);
        break;
    }
    case EAction::ManagerError:
        if (QelSim_ManagerError(-1 - step.m_b % 100) == QEL_OK) {
            ManagerEventPosted();
        }
        break;
    case EAction::ManagerUnknown: {
        static constexpr std::uint32_t kCodes[] = {2, 7, 100, 101, 102, 0xFFFFFFFFu};
        if (QelSim_ManagerEvent(kCodes[step.m_b % std::size(kCodes)], step.m_b, 0) == QEL_OK) {
            ManagerEventPosted();
        }
        break;
    }
    case EAction::Pump:
        PumpAll();
        // Valid only with an empty queue, which is why PumpSome does without it.
        m_rChecker.CheckQuiescent(m_application.Components());
        break;
    case EAction::PumpSome:
        m_application.Pump(1 + step.m_a % 4);
        break;
    case EAction::Query:
        m_application.Query(slot);
        break;
    case EAction::SetPowerOff:
        // Repeats the byte in both halves, so the delay covers the full 16 bits without overflow:
        // 2 gives 0x0202, 255 gives 0xFFFF.
        m_application.SetPowerOff(slot, static_cast<std::uint16_t>(step.m_b * 257u));
        break;
    case EAction::SetHandler:
        // Dividing by kSlots first frees the kind from the slot: with three of each, a = 7 gives
        // slot 1 and kind 2. b = 8 gives 8 % 6 = 2, DisposeSelf.
        m_application.SetHandler(slot, static_cast<ECallbackKind>((step.m_a / kSlots) % kCallbackKinds),
                                 static_cast<EHandler>(step.m_b % static_cast<std::uint8_t>(EHandler::kCount)));
        break;
    case EAction::Create:
        m_application.Create(slot);
        break;
    case EAction::Dispose:
        m_application.Dispose(slot);
        break;
    case EAction::ClearCallbacks:
        m_application.ClearCallbacks(slot);
        break;
    case EAction::Fault:
        // Counts from 1 to 24, never the 0 that Disarm passes: a = 30 fails the 7th call.
        m_rFaults.Arm(1 + step.m_a % 24, kFaultCodes[step.m_b % std::size(kFaultCodes)]);
        break;
    case EAction::kCount:
        break;
    }
}

void CDriver::Finish() {
    // First, so that an armed fault that has not struck cannot hit the teardown.
    CFaults::Disarm();
    PumpAll();
    m_rChecker.CheckQuiescent(m_application.Components());
    for (std::size_t i = 0; i < kSlots; ++i) {
        m_application.Dispose(i);
    }
    // Disposing may leave messages in the queue, and the checker's Finish expects none.
    PumpAll();
    m_rChecker.Finish();
}

void CDriver::AddPen(std::uint64_t id, std::uint32_t connection) {
    if (m_rModel.FindSimPen(id) != nullptr || QelSim_AddPen(id, "storm pen", connection) != QEL_OK) {
        return;
    }
    ++m_rFigures.m_libraryEvents;
    m_rModel.PenAdded(id, connection);
}

void CDriver::PenEvent(const SSimPen* pSimPen, std::uint32_t code, std::uint32_t param1, std::uint32_t param2) {
    if (pSimPen != nullptr && QelSim_PenEvent(pSimPen->m_id, code, param1, param2) == QEL_OK) {
        ++m_rFigures.m_libraryEvents;
    }
}

// The model follows each manager's queue message by message, so even an event that changes no pen
// must be entered, or later deliveries would be matched to the wrong entry.
void CDriver::ManagerEventPosted() {
    ++m_rFigures.m_libraryEvents;
    m_rModel.ManagerMessagePosted();
}

// The largest size_t as the limit, so only an empty queue ends the pumping.
void CDriver::PumpAll() { m_application.Pump(~std::size_t{0}); }

} // namespace storm
