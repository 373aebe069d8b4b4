/*
 * Drives up to three components over a simulated pen library with sequences of small steps, and
 * compares them with a model of what they should report. Generate draws a sequence from a seed and
 * Decode reads one from bytes; Run resets the simulator and the message queue, executes the
 * sequence in one CRun and returns the first failure as text, or an empty string. Shrink calls Run
 * again and again to cut a failing sequence down. A step changes the simulator first and the model
 * after it, but a queued pen announcement enters the model only when Pump is about to dispatch its
 * message. Handlers carry no argument and find the run through the global g_pRun, so one run can
 * be active at a time.
 */
#include "Storm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "Net/LManager.h"
#include "QelSim.h"
#include "Qelcore.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/Manager.h"
#include "qel/Win32.h"

namespace storm {

namespace {

// Raising this needs another kCallbacks row in SetCallbacks; a missing row would be filled with
// null callbacks.
constexpr std::size_t kSlots = 3;
// Few identifiers, so random steps often hit a pen that exists, or add one again after its
// removal.
constexpr std::size_t kPenIds = 5;
// Indexes the handler modes, the callback counters and the callback table; kKinds is their size.
enum EKind : std::size_t { kNew, kDisconnect, kReconnect, kKinds };

// What an application handler does when its callback runs.
enum class EMode : std::uint8_t { Count, Throw, DisposeSelf, CreateOther, Query, DisposeOther, kCount };

// Indexed by the value of EAction, so the order must match. The assertion below notices a missing
// name, but not two that are swapped.
const char* const kActionNames[] = {"AddPen",   "Disconnect", "Reconnect",      "Remove",       "RawData",
                                    "WriteAck", "PenError",   "PenUnknown",     "ManagerError", "ManagerUnknown",
                                    "Pump",     "PumpSome",   "Query",          "SetPowerOff",  "SetHandler",
                                    "Create",   "Dispose",    "ClearCallbacks", "Fault"};
static_assert(std::size(kActionNames) == static_cast<std::size_t>(EAction::kCount));

const std::int32_t kFaultCodes[] = {QEL_E_DEVICE, QEL_E_INVALID_HANDLE, QEL_E_NO_MEMORY, QEL_E_NOT_CONNECTED};

// Shares no base with qel::CException, so none of the catch clauses here stops it; it has to be
// absorbed between the callback and the message dispatch.
struct CHandlerFailed {};

// One pen as a component should see it once its queue is dispatched.
struct SPenModel {
    std::uint64_t m_id;
    // Tells apart pens that used the same identifier one after the other; the pair of identifier
    // and generation names one pen.
    std::uint32_t m_generation;
    bool m_connected;
    bool m_pending = true;      // the announcement is still queued
    bool m_hasCallbacks = true; // the manager had callbacks when it made the pen
    bool m_stale = false;       // an event was lost while the announcement was queued (counted once)
};

// A message queued for a component's manager, in queue order.
struct SManagerMessage {
    bool m_newPen;
    // An index, because m_pens may reallocate as it grows. It stays valid since pens are not
    // erased from the model until the slot is cleared.
    std::size_t m_pen; // index in SSlot::m_pens for a new pen
};

// One component: a notifier with its window and a tracking manager on it,
// released as the public class releases them.
struct SSlot {
    // A slot is free when both this and m_tearingDown are false. Dispose moves it from live to
    // tearing down, and Clear makes it free again.
    bool m_live = false;
    bool m_tearingDown = false;
    bool m_releaseDeferred = false;
    qel::CEventNotifier* m_pNotifier = nullptr;
    LManager* m_pManager = nullptr;
    bool m_callbacksSet = true;
    // Value-initialised to EMode::Count, the enumerator with value zero, so a new run starts with
    // handlers that merely count.
    std::array<EMode, kKinds> m_modes{};
    std::vector<SPenModel> m_pens;
    // Matched to messages by position alone, so entries must be pushed in the order in which the
    // manager's messages are queued.
    std::deque<SManagerMessage> m_managerQueue;
    // Raised by the model, while m_actual is raised by the handlers. The two may differ while
    // messages are queued and are compared once the queue is empty.
    std::array<std::uint32_t, kKinds> m_expected{};
    std::array<std::uint32_t, kKinds> m_actual{};
};

// A pen present in the simulated library, in the order it was added.
struct SSimPen {
    std::uint64_t m_id;
    std::uint32_t m_generation;
    // Zero means disconnected; other values count as connected.
    std::uint32_t m_connection;
};

class CRun;
// Set by Run just for the duration of Execute; Callback dereferences it without a check.
CRun* g_pRun = nullptr;

// A separate function for each slot and kind: with no argument passed, its template parameters are
// all that tells OnCallback who was called.
template <std::size_t Slot, std::size_t Kind>
void Callback();

// Executes one sequence. It keeps its own list of the simulator's pens and, per slot, the model of
// what that component should have seen, and every check compares the real objects or the
// simulator's counters with these.
class CRun {
public:
    CRun(bool withFaults, SFigures& figures) : m_withFaults(withFaults), m_rFigures(figures) {}

    // Stops at the first failure. NoteFault comes right after the step so that a struck fault is
    // logged under that step's number.
    std::string Execute(const std::vector<SStep>& steps) {
        for (std::size_t i = 0; i < steps.size() && m_failure.empty(); ++i) {
            m_step = i;
            Apply(steps[i]);
            ++m_rFigures.m_steps;
            NoteFault();
            if (m_failure.empty()) {
                CheckAlways();
            }
        }
        if (m_failure.empty()) {
            // Failures found during the final teardown carry the number after the last step: with
            // 40 steps, numbered 0 to 39, they read "step 40".
            m_step = steps.size();
            Finish();
        }
        return m_failure;
    }

    // Runs inside a message dispatch or a teardown, so it may be nested in Pump, Dispose or
    // Release. A handler may still run while its component is tearing down, but not once the slot
    // is free.
    void OnCallback(std::size_t slotIndex, std::size_t kind) {
        SSlot& slot = m_slots[slotIndex];
        ++m_rFigures.m_callbacks;
        if (!slot.m_live && !slot.m_tearingDown) {
            Fail("a callback ran for component " + std::to_string(slotIndex) + ", which has gone");
            return;
        }
        // Callbacks during teardown are left out, since the model stops raising m_expected as soon
        // as the slot is no longer live.
        if (slot.m_live) {
            ++slot.m_actual[kind];
        }
        switch (slot.m_modes[kind]) {
        case EMode::Count:
            break;
        case EMode::Throw:
            throw CHandlerFailed();
        case EMode::DisposeSelf:
            Dispose(slotIndex);
            break;
        case EMode::CreateOther:
            CreateInFreeSlot();
            break;
        case EMode::Query:
            // During teardown Release has already taken the manager pointer out of the slot, so
            // there may be nothing to ask.
            if (slot.m_live) {
                Query(slotIndex, false);
            }
            break;
        case EMode::DisposeOther:
            // Wraps round: the handler of slot 2 disposes slot 0. Dispose ignores a slot that is
            // not live.
            Dispose((slotIndex + 1) % kSlots);
            break;
        case EMode::kCount:
            break;
        }
    }

private:
    // Keeps the first failure, because later ones are often its consequences.
    void Fail(const std::string& what) {
        if (m_failure.empty()) {
            m_failure = "step " + std::to_string(m_step) + ": " + what;
        }
    }

    // Counts the check whether or not it holds and builds text only on failure. Both values must
    // have the same type for T to be deduced.
    template <typename T>
    void Expect(bool condition, const char* what, T actual, T expected) {
        ++m_rFigures.m_checks;
        if (!condition) {
            std::ostringstream os;
            os << what << ": " << actual << ", expected " << expected;
            Fail(os.str());
        }
    }

    void ExpectEqual(std::uint64_t actual, std::uint64_t expected, const char* what) {
        Expect(actual == expected, what, actual, expected);
    }

    // Gives 1 to 5, so zero is free to mean "no pen" in CheckView. For example, 7 gives 1 + 7 % 5
    // = 3.
    static std::uint64_t PenId(std::uint8_t a) { return 1 + a % kPenIds; }

    // The pointer goes into m_simPens and is valid until that vector is next changed.
    SSimPen* FindSimPen(std::uint64_t id) {
        const auto found =
            std::find_if(m_simPens.begin(), m_simPens.end(), [id](const SSimPen& pen) { return pen.m_id == id; });
        return found == m_simPens.end() ? nullptr : &*found;
    }

    // The pen events that reach a component's pen change its model only when
    // the pen exists, i.e. its announcement has been dispatched.
    template <typename FChange>
    void ForEachInstance(const SSimPen& simPen, FChange&& change) {
        for (SSlot& slot : m_slots) {
            if (!slot.m_live) {
                continue;
            }
            for (SPenModel& pen : slot.m_pens) {
                // The generation keeps an event for a re-added pen away from the model of the
                // removed one, which stays in the list under the same identifier.
                if (pen.m_id == simPen.m_id && pen.m_generation == simPen.m_generation) {
                    change(slot, pen);
                }
            }
        }
    }

    void PenStateEvent(const SSimPen& simPen, bool connected, std::size_t kind) {
        ForEachInstance(simPen, [&](SSlot& slot, SPenModel& pen) {
            // No callback is expected for a pen that is not announced yet. The change is not lost
            // to the model, because NoteDelivery reads the state afresh at dispatch.
            if (pen.m_pending) {
                if (!pen.m_stale) {
                    ++m_rFigures.m_staleAnnouncements;
                }
                pen.m_stale = true;
                return;
            }
            // The state changes even without callbacks; only the expected count depends on them.
            pen.m_connected = connected;
            if (pen.m_hasCallbacks) {
                ++slot.m_expected[kind];
            }
        });
    }

    // Operands are reduced by modulo, so any pair of bytes is a valid step. The model follows a
    // library call only when it returned QEL_OK, which keeps refused calls and injected faults out
    // of it.
    void Apply(const SStep& step) {
        const std::uint64_t id = PenId(step.m_a);
        SSimPen* pSimPen = FindSimPen(id);
        switch (step.m_action) {
        case EAction::AddPen:
            // Connection 0, 1 or 2; with 0 the pen is added disconnected.
            AddPen(id, step.m_b % 3);
            break;
        case EAction::Disconnect:
            if (pSimPen != nullptr && QelSim_DisconnectPen(id) == QEL_OK) {
                ++m_rFigures.m_libraryEvents;
                pSimPen->m_connection = 0;
                PenStateEvent(*pSimPen, false, kDisconnect);
            }
            break;
        case EAction::Reconnect:
            if (pSimPen != nullptr && QelSim_ReconnectPen(id, step.m_b % 3) == QEL_OK) {
                ++m_rFigures.m_libraryEvents;
                pSimPen->m_connection = step.m_b % 3;
                // A reconnect with connection 0 leaves the pen disconnected in the model, yet
                // still expects a reconnect callback.
                PenStateEvent(*pSimPen, pSimPen->m_connection != 0, kReconnect);
            }
            break;
        case EAction::Remove:
            if (pSimPen != nullptr && QelSim_RemovePen(id) == QEL_OK) {
                ++m_rFigures.m_libraryEvents;
                // Copied because the erase below invalidates pSimPen, while PenStateEvent still
                // needs the identifier and generation.
                const SSimPen removed = *pSimPen;
                std::erase_if(m_simPens, [id](const SSimPen& pen) { return pen.m_id == id; });
                // Components hear of a removal as a disconnect, so the model expects that
                // callback.
                PenStateEvent(removed, false, kDisconnect);
            }
            break;
        case EAction::RawData: {
            const std::uint8_t bytes[4] = {step.m_b, 1, 2, 3};
            // The length runs from 0 to 4, the size of the array. With m_b = 9 all 4 bytes are
            // sent and the last argument is 1.
            if (pSimPen != nullptr && QelSim_SendRawData(id, bytes, step.m_b % 5, step.m_b & 1) == QEL_OK) {
                ++m_rFigures.m_libraryEvents;
            }
            break;
        }
        case EAction::WriteAck:
            PenEvent(pSimPen, QEL_EVENT_WRITE_AK, step.m_b, step.m_b * 7u);
            break;
        case EAction::PenError:
            // Codes run from -1 to -100: m_b = 255 gives -1 - 55 = -56, passed in its unsigned
            // form.
            PenEvent(pSimPen, QEL_EVENT_PEN_ERROR, static_cast<std::uint32_t>(-1 - step.m_b % 100), 0);
            break;
        case EAction::PenUnknown: {
            // 104 to 110, 112 and up, and low codes: none of them names a pen handler.
            static constexpr std::uint32_t kCodes[] = {104, 105, 110, 112, 5, 0, 1, 0xFFFFFFFFu};
            PenEvent(pSimPen, kCodes[step.m_b % std::size(kCodes)], step.m_b, 0xFFFFFFFFu);
            break;
        }
        case EAction::ManagerError:
            if (QelSim_ManagerError(-1 - step.m_b % 100) == QEL_OK) {
                ManagerMessage();
            }
            break;
        case EAction::ManagerUnknown: {
            static constexpr std::uint32_t kCodes[] = {2, 7, 100, 101, 102, 0xFFFFFFFFu};
            if (QelSim_ManagerEvent(kCodes[step.m_b % std::size(kCodes)], step.m_b, 0) == QEL_OK) {
                ManagerMessage();
            }
            break;
        }
        case EAction::Pump:
            // The largest size_t serves as "no limit", so the queue is empty afterwards, as
            // CheckQuiescent requires.
            Pump(~std::size_t{0});
            CheckQuiescent();
            break;
        case EAction::PumpSome:
            // Dispatches 1 to 4 messages and may leave others queued, so the following steps meet
            // components that lag behind the library.
            Pump(1 + step.m_a % 4);
            break;
        case EAction::Query:
            if (m_slots[step.m_a % kSlots].m_live) {
                Query(step.m_a % kSlots, true);
            }
            break;
        case EAction::SetPowerOff:
            // Multiplying by 257 repeats the byte in both halves and covers the full range: 1
            // gives 257, 255 gives 65535.
            SetPowerOff(step.m_a % kSlots, static_cast<std::uint16_t>(step.m_b * 257u));
            break;
        case EAction::SetHandler: {
            SSlot& slot = m_slots[step.m_a % kSlots];
            // One byte selects both slot and kind: m_a = 7 gives slot 7 % 3 = 1 and kind 7 / 3 % 3
            // = 2, the reconnect handler.
            slot.m_modes[(step.m_a / kSlots) % kKinds] =
                static_cast<EMode>(step.m_b % static_cast<std::uint8_t>(EMode::kCount));
            // Puts the callbacks back after a ClearCallbacks step, since otherwise the chosen mode
            // would have no effect.
            if (slot.m_live && !slot.m_callbacksSet) {
                SetCallbacks(step.m_a % kSlots, true);
            }
            break;
        }
        case EAction::Create:
            // A slot whose release is deferred still holds its objects; creating over it would
            // drop those pointers.
            if (!m_slots[step.m_a % kSlots].m_live && !m_slots[step.m_a % kSlots].m_tearingDown) {
                Create(step.m_a % kSlots);
            }
            break;
        case EAction::Dispose:
            Dispose(step.m_a % kSlots);
            break;
        case EAction::ClearCallbacks:
            if (m_slots[step.m_a % kSlots].m_live) {
                SetCallbacks(step.m_a % kSlots, false);
            }
            break;
        case EAction::Fault:
            NoteFault();
            // Stays set for the rest of the run: from here on exceptions from the library are
            // tolerated, even after the fault has struck.
            m_faultArmed = true;
            // Aims at one of the next 24 calls: m_a = 30 gives 1 + 30 % 24 = 7.
            QelSim_FailNthCall(1 + step.m_a % 24, kFaultCodes[step.m_b % std::size(kFaultCodes)]);
            break;
        case EAction::kCount:
            break;
        }
    }

    // An identifier already present is refused before the library is asked, so m_simPens holds
    // each identifier at most once.
    void AddPen(std::uint64_t id, std::uint32_t connection) {
        if (FindSimPen(id) != nullptr || QelSim_AddPen(id, "storm pen", connection) != QEL_OK) {
            return;
        }
        ++m_rFigures.m_libraryEvents;
        m_simPens.push_back({id, ++m_generation, connection});
        for (SSlot& slot : m_slots) {
            if (slot.m_live) {
                Announce(slot, m_simPens.back());
            }
        }
    }

    // Adds the pen and its queue entry together, so the index is that of the pen just pushed.
    static void Announce(SSlot& slot, const SSimPen& simPen) {
        slot.m_pens.push_back({simPen.m_id, simPen.m_generation, simPen.m_connection != 0});
        slot.m_managerQueue.push_back({true, slot.m_pens.size() - 1});
    }

    void PenEvent(const SSimPen* pSimPen, std::uint32_t code, std::uint32_t param1, std::uint32_t param2) {
        if (pSimPen != nullptr && QelSim_PenEvent(pSimPen->m_id, code, param1, param2) == QEL_OK) {
            ++m_rFigures.m_libraryEvents;
        }
    }

    void ManagerMessage() {
        ++m_rFigures.m_libraryEvents;
        for (SSlot& slot : m_slots) {
            if (slot.m_live) {
                // Changes no pen, but holds the message's place: without it NoteDelivery would
                // match the next announcement to the wrong message.
                slot.m_managerQueue.push_back({false, 0});
            }
        }
    }

    // Converts to the base class first, because the IEventSink part may lie at a different address
    // than the LManager itself, and it is the sink's address that lParam is compared with.
    static LPARAM SinkAddress(const LManager* pManager) {
        return reinterpret_cast<LPARAM>(static_cast<const qel::IEventSink*>(pManager));
    }

    // A manager message is about to be dispatched: the pen it announces
    // exists from now on, with the callbacks the manager has now and the
    // state the library has for it now, which the new pen asks for once it
    // is registered.
    void NoteDelivery(LPARAM lParam) {
        for (SSlot& slot : m_slots) {
            // A message for another receiver, such as a pen's own, matches no live manager and
            // leaves the model alone.
            if (!slot.m_live || SinkAddress(slot.m_pManager) != lParam || slot.m_managerQueue.empty()) {
                continue;
            }
            const SManagerMessage message = slot.m_managerQueue.front();
            slot.m_managerQueue.pop_front();
            if (message.m_newPen) {
                SPenModel& pen = slot.m_pens[message.m_pen];
                pen.m_pending = false;
                const SSimPen* pSimPen = FindSimPen(pen.m_id);
                // If the pen was removed and its identifier added again before this dispatch, the
                // generations differ and the old pen counts as disconnected.
                pen.m_connected =
                    pSimPen != nullptr && pSimPen->m_generation == pen.m_generation && pSimPen->m_connection != 0;
                pen.m_stale = false;
                // Fixed here for the pen's lifetime; a later SetCallbacks affects pens announced
                // after it.
                pen.m_hasCallbacks = slot.m_callbacksSet;
                if (slot.m_callbacksSet) {
                    ++slot.m_expected[kNew];
                }
            }
        }
    }

    void Pump(std::size_t limit) {
        MSG msg;
        // The limit is tested first, so no message is taken off the queue without being
        // dispatched. Messages posted by a handler are picked up by the same loop.
        for (std::size_t n = 0; n < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            if (msg.message == qel::CEventNotifier::kNotificationMessage) {
                // Must precede the dispatch: a handler running inside it may query or dispose the
                // component, and the model has to be up to date by then.
                NoteDelivery(msg.lParam);
            }
            DispatchMessageA(&msg);
            // The dispatch has returned, so the objects a handler asked to dispose are no longer
            // in use further up the stack.
            ReleaseDeferred();
        }
    }

    // What the component's teardown window does at the next dispatch.
    void ReleaseDeferred() {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (m_slots[i].m_releaseDeferred) {
                Release(i);
            }
        }
    }

    // Defined after the callback table, which in turn needs the complete CRun.
    void SetCallbacks(std::size_t slotIndex, bool set);

    // Needs a free slot. The slot is filled and marked live before the callbacks are set and
    // before Populate, because SetCallbacks reads the manager from the slot and a failure in
    // either is undone through Dispose.
    void Create(std::size_t slotIndex) {
        SSlot& slot = m_slots[slotIndex];
        Clear(slot);
        auto* pNotifier = new qel::CEventNotifier();
        LManager* pManager = nullptr;
        try {
            pNotifier->Create(GetModuleHandleA(nullptr));
            pManager = new LManager(qel::Manager(false), *pNotifier);
            slot.m_pNotifier = pNotifier;
            slot.m_pManager = pManager;
            slot.m_live = true;
            SetCallbacks(slotIndex, true);
            pManager->Populate();
        } catch (const qel::CException&) {
            if (!m_faultArmed) {
                Fail("creating component " + std::to_string(slotIndex) + " raised");
            }
            // With a manager the slot is already live and Dispose releases both objects; without
            // one the slot does not know the notifier yet, so it is deleted here.
            if (pManager != nullptr) {
                Dispose(slotIndex);
            } else {
                delete pNotifier;
                Clear(slot);
            }
            return;
        }
        // Announced in the order the pens were added, which must be the order in which Populate
        // queues them, since deliveries are matched by position.
        for (const SSimPen& simPen : m_simPens) {
            Announce(slot, simPen);
        }
    }

    // Does nothing when every slot is live or tearing down.
    void CreateInFreeSlot() {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (!m_slots[i].m_live && !m_slots[i].m_tearingDown) {
                Create(i);
                return;
            }
        }
    }

    // As the public class disposes: the manager is claimed first, so a
    // disposal from inside its own teardown does nothing.
    void Dispose(std::size_t slotIndex) {
        SSlot& slot = m_slots[slotIndex];
        if (!slot.m_live) {
            return;
        }
        // Cleared before anything is released, so a handler that disposes this component again
        // returns at the check above.
        slot.m_live = false;
        slot.m_tearingDown = true;
        // Inside a flush (a handler called while a pen that failed to set up
        // discards its notifications) the objects below are still in use: the
        // component hands the release to its next dispatch.
        if (qel::CEventNotifier::Flushing()) {
            slot.m_releaseDeferred = true;
            ++m_rFigures.m_disposalsDeferred;
            return;
        }
        Release(slotIndex);
    }

    void Release(std::size_t slotIndex) {
        SSlot& slot = m_slots[slotIndex];
        // Taken out of the slot before the delete, so that code called back from the destructor
        // finds no half-destroyed manager there.
        LManager* pManager = std::exchange(slot.m_pManager, nullptr);
        qel::CEventNotifier* pNotifier = std::exchange(slot.m_pNotifier, nullptr);
        try {
            // The manager goes before the notifier it was constructed on. An exception is caught
            // here so that the notifier is released in either case.
            delete pManager;
        } catch (const qel::CException& e) {
            if (!m_faultArmed) {
                Fail("disposing component " + std::to_string(slotIndex) + " raised " + std::to_string(e.Code()));
            }
        }
        pNotifier->Destroy();
        delete pNotifier;
        // Also resets m_tearingDown and m_releaseDeferred, which makes the slot available to
        // Create again.
        Clear(slot);
    }

    // A free slot keeps only what the application chose for its handlers.
    static void Clear(SSlot& slot) {
        const auto modes = slot.m_modes;
        slot = SSlot{};
        slot.m_modes = modes;
    }

    // Asks what the public class asks of the first connected pen; strict once
    // the queue is empty, when the component must agree with the model.
    void Query(std::size_t slotIndex, bool strict) {
        SSlot& slot = m_slots[slotIndex];
        // Decided before the component is asked. Only then is the model compared, because queued
        // messages or an armed fault may explain a difference.
        const bool quiet = strict && !m_faultArmed && QueueEmpty();
        try {
            const std::uint32_t connected = slot.m_pManager->ConnectedPens();
            const LPen* pPen = slot.m_pManager->GetFirstConnectedPen();
            if (quiet) {
                CheckView(slotIndex);
            }
            if (pPen == nullptr) {
                // The count and the first pen come from separate calls, and must agree even while
                // messages are queued.
                Expect(connected == 0, "connected pens without a first one", connected, 0u);
                return;
            }
            const std::uint64_t number = static_cast<std::uint64_t>(pPen->Id());
            // The results are dropped; these calls matter for whether they raise.
            pPen->BatteryRemainingCapacity();
            pPen->StrokesMemoryFree();
            pPen->StrokesMemoryUsed();
            pPen->AutoPowerOffDelay();
            if (quiet) {
                Expect(FindSimPen(number) != nullptr, "first pen present", number, number);
            }
        } catch (const qel::CException& e) {
            // A pen that has left refuses its operations until the component
            // hears of it, which it has once nothing is queued; anything else
            // is a fault of the component.
            const bool left = e.Code() == QEL_E_PEN_REMOVED || e.Code() == QEL_E_NOT_CONNECTED;
            // A removed or disconnected pen is excused while messages are queued, but not in a
            // strict query on an empty queue, when the component should have stopped offering it.
            if (!m_faultArmed && (!left || quiet)) {
                Fail("query raised " + std::to_string(e.Code()));
            }
            // A query that is not strict runs inside a handler, so its exception is passed on as
            // that handler's own. A strict one comes from Apply, where it would end the run.
            if (!strict) {
                throw;
            }
        }
    }

    void SetPowerOff(std::size_t slotIndex, std::uint16_t delay) {
        SSlot& slot = m_slots[slotIndex];
        if (!slot.m_live) {
            return;
        }
        const LPen* pPen = slot.m_pManager->GetFirstConnectedPen();
        if (pPen == nullptr) {
            return;
        }
        try {
            pPen->SetAutoPowerOffDelay(delay);
            // The value is read back only when nothing is queued and no fault was armed, so that
            // neither can account for a mismatch.
            if (!m_faultArmed && QueueEmpty()) {
                std::uint64_t stored = 0;
                const std::uint64_t number = static_cast<std::uint64_t>(pPen->Id());
                if (QelSim_GetPenValue(number, "AutoPowerOffDelay", &stored) == QEL_OK) {
                    ExpectEqual(stored, delay, "power-off delay the pen received");
                }
            }
        } catch (const qel::CException& e) {
            if (!m_faultArmed && e.Code() != QEL_E_PEN_REMOVED && e.Code() != QEL_E_NOT_CONNECTED) {
                Fail("setting the power-off delay raised " + std::to_string(e.Code()));
            }
        }
    }

    static bool QueueEmpty() {
        MSG msg;
        // Peeks without removing, so asking does not change what Pump will dispatch.
        return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }

    // A fault strikes at most once. A refused close leaves its handle open; a
    // refused event record leaves the event handle (when the library calls it
    // invalid, the notifier must take it for a forgery and not close it) and
    // the handle that only the record names.
    void NoteFault() {
        if (!m_faultArmed) {
            return;
        }
        if (const char* pFunction = QelSim_FailedNthCall()) {
            ++m_rFigures.m_faultsStruck;
            if (!m_struck.empty()) {
                m_struck.append(", ");
            }
            // Builds a list such as "QEL_EventPtr at step 12, QEL_CloseHandle at step 30", which
            // Finish appends to its failure.
            m_struck.append(pFunction).append(" at step ").append(std::to_string(m_step));
            if (std::strcmp(pFunction, "QEL_CloseHandle") == 0) {
                // Collected as an allowance for the handle check in Finish.
                ++m_handlesLeftByFaults;
            } else if (std::strcmp(pFunction, "QEL_EventPtr") == 0) {
                m_handlesLeftByFaults += 2;
            }
            QelSim_FailNthCall(0, 0); // forget it, so it is not counted twice
        }
    }

    // Holds with faults too: a failed call is no excuse for using a closed handle.
    void CheckAlways() { ExpectEqual(QelSim_BadHandleCalls(), 0, "calls with a closed or unknown handle"); }

    // The component's view of one component against the model.
    void CheckView(std::size_t slotIndex) {
        const SSlot& slot = m_slots[slotIndex];
        std::uint32_t connected = 0;
        const SPenModel* pFirst = nullptr;
        // The list is in announcement order, so the first connected entry is the pen that
        // GetFirstConnectedPen should return. A pen added again under an old identifier stands at
        // the end.
        for (const SPenModel& pen : slot.m_pens) {
            if (pen.m_connected) {
                ++connected;
                if (pFirst == nullptr) {
                    pFirst = &pen;
                }
            }
        }
        ExpectEqual(slot.m_pManager->ConnectedPens(), connected, "connected pens");
        const LPen* pPen = slot.m_pManager->GetFirstConnectedPen();
        ExpectEqual(pPen == nullptr ? 0 : static_cast<std::uint64_t>(pPen->Id()), pFirst == nullptr ? 0 : pFirst->m_id,
                    "first connected pen");
        static const char* const kWhat[] = {"new-pen callbacks", "disconnect callbacks", "reconnect callbacks"};
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            ExpectEqual(slot.m_actual[kind], slot.m_expected[kind], kWhat[kind]);
        }
        // The model follows the library's own pens, also where an event was
        // lost while a pen's announcement was queued.
        for (const SPenModel& pen : slot.m_pens) {
            const SSimPen* pSimPen = FindSimPen(pen.m_id);
            const bool present = pSimPen != nullptr && pSimPen->m_generation == pen.m_generation;
            // Both values are bool, so when the check fails the expected one is simply the
            // opposite of the actual one. Testing present first protects the null pointer.
            Expect(pen.m_connected == (present && pSimPen->m_connection != 0), "pen state as the library has it",
                   pen.m_connected, !pen.m_connected);
        }
    }

    // Once every queued message is dispatched: each component agrees with the
    // model, and every handle the library handed out is either owned by a live
    // object or closed.
    void CheckQuiescent() {
        // Skipped for the whole run if it contains a Fault step anywhere, even before that step is
        // reached.
        if (m_withFaults || !m_failure.empty()) {
            return;
        }
        std::uint32_t pens = 0;
        std::uint32_t managers = 0;
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (m_slots[i].m_live) {
                CheckView(i);
                // Counts removed pens as well, since a component keeps its pen and the handles
                // until it is disposed.
                pens += static_cast<std::uint32_t>(m_slots[i].m_pens.size());
                ++managers;
            }
        }
        ExpectEqual(QelSim_EventsOutstanding(), 0, "event handles left open");
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 0, "event handles left open");
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0, "raw-data buffers left open");
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), pens, "pen handles (one per tracked pen)");
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), pens, "identifier handles (one per tracked pen)");
        // One registration per pen and one per manager: two components tracking three pens each
        // give 6 + 2 = 8.
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), pens + managers, "registrations");
        ExpectEqual(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), managers, "manager handles");
    }

    // The order matters: a fault not yet struck is withdrawn first, then the queue is drained and
    // checked while the components still exist, and only then are they disposed.
    void Finish() {
        NoteFault();
        QelSim_FailNthCall(0, 0);
        Pump(~std::size_t{0});
        CheckQuiescent();
        for (std::size_t i = 0; i < kSlots; ++i) {
            Dispose(i);
        }
        // Dispatches what is still queued after the disposals and carries out any release that was
        // deferred.
        Pump(~std::size_t{0});
        ExpectEqual(QueueEmpty() ? 0 : 1, 0, "messages left queued after teardown");
        CheckAlways();
        const std::uint32_t open = QelSim_OpenHandles();
        // An upper bound, which is zero without faults; one refused QEL_EventPtr allows up to two
        // open handles.
        Expect(open <= m_handlesLeftByFaults, "handles open after teardown", open, m_handlesLeftByFaults);
        if (!m_failure.empty() && !m_struck.empty()) {
            m_failure += " (faults struck: " + m_struck + ")";
        }
    }

    // True if the sequence has a Fault step at all, whereas m_faultArmed turns true when one is
    // executed.
    bool m_withFaults;
    bool m_faultArmed = false;
    SFigures& m_rFigures;
    std::string m_failure;
    std::size_t m_step = 0;
    // The last generation handed out. It is shared by all identifiers, so no two pens of a run
    // have the same one.
    std::uint32_t m_generation = 0;
    std::uint32_t m_handlesLeftByFaults = 0;
    std::string m_struck;
    std::array<SSlot, kSlots> m_slots{};
    std::vector<SSimPen> m_simPens;
};

template <std::size_t Slot, std::size_t Kind>
void Callback() {
    g_pRun->OnCallback(Slot, Kind);
}

template <std::size_t Slot>
constexpr std::array<PenCallback, kKinds> kCallbacks = {&Callback<Slot, kNew>, &Callback<Slot, kDisconnect>,
                                                        &Callback<Slot, kReconnect>};

// Needs the slot's manager to exist. The flag is read when an announcement is dispatched, not when
// the pen is added.
void CRun::SetCallbacks(std::size_t slotIndex, bool set) {
    static const std::array<std::array<PenCallback, kKinds>, kSlots> kAll = {kCallbacks<0>, kCallbacks<1>,
                                                                             kCallbacks<2>};
    SSlot& slot = m_slots[slotIndex];
    slot.m_callbacksSet = set;
    const auto& callbacks = kAll[slotIndex];
    if (set) {
        slot.m_pManager->SetPenCallbacks(callbacks[kNew], callbacks[kDisconnect], callbacks[kReconnect]);
    } else {
        slot.m_pManager->SetPenCallbacks(nullptr, nullptr, nullptr);
    }
}

} // namespace

// A counter added to SFigures must be added here too, or Run's totals will miss it.
void SFigures::Add(const SFigures& other) {
    m_steps += other.m_steps;
    m_libraryEvents += other.m_libraryEvents;
    m_callbacks += other.m_callbacks;
    m_checks += other.m_checks;
    m_faultsStruck += other.m_faultsStruck;
    m_staleAnnouncements += other.m_staleAnnouncements;
    m_disposalsDeferred += other.m_disposalsDeferred;
}

// Gives text such as "Remove(3,0)", with the raw operands before any modulo.
std::string Describe(const SStep& step) {
    return std::string(kActionNames[static_cast<int>(step.m_action)]) + "(" + std::to_string(step.m_a) + "," +
           std::to_string(step.m_b) + ")";
}

std::string Describe(const std::vector<SStep>& steps) {
    std::string text;
    for (const SStep& step : steps) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.append(Describe(step));
    }
    return text;
}

// The same arguments give the same steps, though the standard leaves the distributions' algorithms
// open, so another standard library may turn a seed into other steps.
std::vector<SStep> Generate(std::uint64_t seed, std::size_t length, bool withFaults) {
    // Weights: library events most, pumps often enough for the model to settle.
    static constexpr std::array<int, static_cast<std::size_t>(EAction::kCount)> kWeights = {
        10, 8, 8, 3, 5, 3, 3, 3, 2, 2, 10, 5, 5, 2, 6, 3, 2, 1, 3};
    std::mt19937_64 random(seed);
    std::array<int, kWeights.size()> weights = kWeights;
    if (!withFaults) {
        // Fault is the last action, so its weight is the last. Setting it to zero leaves the
        // others in proportion: Pump then has 10 of 81 instead of 10 of 84.
        weights.back() = 0;
    }
    std::discrete_distribution<int> action(weights.begin(), weights.end());
    // Draws int, because the standard does not define this distribution for 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<SStep> steps;
    steps.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The braces fix the evaluation order from left to right, so action and operands are drawn
        // in the same sequence on each platform.
        steps.push_back({static_cast<EAction>(action(random)), static_cast<std::uint8_t>(byte(random)),
                         static_cast<std::uint8_t>(byte(random))});
    }
    return steps;
}

// Three bytes make one step, and one or two left over are ignored: 8 bytes give 2 steps. An action
// byte of 20 gives 20 % 19 = 1, Disconnect.
std::vector<SStep> Decode(const std::uint8_t* data, std::size_t size) {
    std::vector<SStep> steps;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        steps.push_back(
            {static_cast<EAction>(data[i] % static_cast<std::uint8_t>(EAction::kCount)), data[i + 1], data[i + 2]});
    }
    return steps;
}

// Starts and ends with a reset simulator and an empty queue, so runs do not influence each other.
// Figures are added for failed runs as well.
std::string Run(const std::vector<SStep>& steps, SFigures* pFigures) {
    const bool withFaults =
        std::any_of(steps.begin(), steps.end(), [](const SStep& step) { return step.m_action == EAction::Fault; });
    SFigures figures;
    QelSim_Reset();
    // No message of a failed run is left behind for the next one.
    qeltest::DropQueued();
    std::string failure;
    {
        CRun run(withFaults, figures);
        g_pRun = &run;
        failure = run.Execute(steps);
        g_pRun = nullptr;
    }
    qeltest::DropQueued();
    QelSim_Reset();
    if (pFigures != nullptr) {
        pFigures->Add(figures);
    }
    return failure;
}

// Expects a sequence that fails. Each attempt is a complete Run, and any failure counts, so the
// result may fail with a different message than the original did.
std::vector<SStep> Shrink(std::vector<SStep> steps) {
    // The shortest failing prefix first: failures show at one step and stay.
    std::size_t low = 0;
    std::size_t high = steps.size();
    // The prefix of length high fails and the one of length low is taken to pass. If 5 of 8 steps
    // are needed, 4 passes, 6 and 5 fail, and the search ends with high = 5.
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        if (Run({steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(middle)}).empty()) {
            low = middle;
        } else {
            high = middle;
        }
    }
    steps.resize(high);
    // Then every step that the failure does not need.
    for (std::size_t i = steps.size(); i-- > 0;) {
        // Goes from the end to the start, so removing a step does not shift those still to be
        // tried. Each step is tried once, even if a later removal would have made it dispensable.
        std::vector<SStep> shorter = steps;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
        if (!Run(shorter).empty()) {
            steps = std::move(shorter);
        }
    }
    return steps;
}

} // namespace storm
