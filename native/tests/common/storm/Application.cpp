/*
 * Runs components in a fixed set of slots and feeds them their window messages. Create builds a
 * notifier, then a manager on it; Dispose marks the slot as torn down, and Release deletes both,
 * at once or, inside a flush, after the dispatch that Pump is running. The managers' callbacks
 * reach OnCallback through g_pApplication, and a handler there may enter Create, Dispose or Query
 * while a manager is still on the call stack. Dispose therefore updates the model and the slot's
 * flags before it touches the objects.
 */
#include "storm/Application.h"

#include <string>
#include <utility>

#include "qel/CException.h"
#include "qel/Manager.h"

namespace storm {

namespace {

CApplication* g_pApplication = nullptr;

// Not a qel::CException, so the catch clauses of this class let it pass.
struct CHandlerFailed {};

// The managers take plain callbacks without arguments: one function for each
// slot and kind.
template <std::size_t Slot, ECallbackKind Kind>
void Callback() {
    g_pApplication->OnCallback(Slot, Kind);
}

// The entries stand in the order of ECallbackKind, because SetCallbacks picks them by kind.
template <std::size_t Slot>
constexpr std::array<PenCallback, kCallbackKinds> kSlotCallbacks = {&Callback<Slot, kNew>, &Callback<Slot, kDisconnect>,
                                                                    &Callback<Slot, kReconnect>};

const std::array<std::array<PenCallback, kCallbackKinds>, kSlots> kCallbacks = {kSlotCallbacks<0>, kSlotCallbacks<1>,
                                                                                kSlotCallbacks<2>};

// The cast to the base comes first because the base part may lie at another address than the
// LManager itself; NoteDelivery compares the result with a message's lParam.
LPARAM SinkAddress(const LManager* pManager) {
    return reinterpret_cast<LPARAM>(static_cast<const qel::IEventSink*>(pManager));
}

} // namespace

CApplication::CApplication(CModel& model, CChecker& checker, SFigures& figures)
    : m_rModel(model), m_rChecker(checker), m_rFigures(figures) {
    g_pApplication = this;
}

// Releases no component: each must have been disposed before, as CDriver::Finish does, or a later
// callback would go through the null pointer.
CApplication::~CApplication() { g_pApplication = nullptr; }

// Between Dispose and the end of Release a slot is no longer live but still in use; a Create there
// would overwrite its state.
bool CApplication::Free(std::size_t slot) const {
    return !m_rModel.Slot(slot).m_live && !m_components[slot].m_tearingDown;
}

void CApplication::Create(std::size_t slot) {
    if (!Free(slot)) {
        return;
    }
    SComponent& component = m_components[slot];
    Clear(slot);
    auto* pNotifier = new qel::CEventNotifier();
    LManager* pManager = nullptr;
    try {
        pNotifier->Create(GetModuleHandleA(nullptr));
        pManager = new LManager(qel::Manager(false), *pNotifier);
        component.m_pNotifier = pNotifier;
        component.m_pManager = pManager;
        // The model must know the component before SetCallbacks records the callbacks there, and
        // before Populate, so that a callback run from it finds the slot live.
        m_rModel.Created(slot);
        SetCallbacks(slot, true);
        pManager->Populate();
    } catch (const qel::CException&) {
        m_rChecker.FailUnlessFaulted("creating component " + std::to_string(slot) + " raised");
        // With a manager, the slot already owns both objects and Dispose releases them, or does
        // nothing if a handler has disposed of them. Without one, only the notifier exists and the
        // model was never told.
        if (pManager != nullptr) {
            Dispose(slot);
        } else {
            delete pNotifier;
            Clear(slot);
        }
        return;
    }
    m_rModel.Populated(slot);
}

void CApplication::CreateInFreeSlot() {
    // Takes the lowest free slot: with 0 and 2 in use it is 1. With none free, nothing happens.
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (Free(i)) {
            Create(i);
            return;
        }
    }
}

// As the public class disposes: the manager is claimed first, so a disposal
// from inside its own teardown does nothing.
void CApplication::Dispose(std::size_t slot) {
    if (!m_rModel.Slot(slot).m_live) {
        return;
    }
    SComponent& component = m_components[slot];
    // From here to the end of Release callbacks may still run, because m_tearingDown admits them,
    // but OnCallback no longer counts them.
    m_rModel.Disposed(slot);
    component.m_tearingDown = true;
    // Inside a flush (a handler called while a pen that failed to set up
    // discards its notifications) the objects below are still in use: the
    // component hands the release to its next dispatch.
    if (qel::CEventNotifier::Flushing()) {
        component.m_releaseDeferred = true;
        ++m_rFigures.m_disposalsDeferred;
        return;
    }
    Release(slot);
}

void CApplication::Release(std::size_t slot) {
    SComponent& component = m_components[slot];
    // The slot gives up its pointers first, so nothing reached from the destructors finds a
    // half-deleted object through it.
    LManager* pManager = std::exchange(component.m_pManager, nullptr);
    qel::CEventNotifier* pNotifier = std::exchange(component.m_pNotifier, nullptr);
    try {
        // The manager was built on the notifier, so it goes first. An exception from its
        // destructor is only reported, and the notifier is still destroyed.
        delete pManager;
    } catch (const qel::CException& e) {
        m_rChecker.FailUnlessFaulted("disposing component " + std::to_string(slot) + " raised " +
                                     std::to_string(e.Code()));
    }
    pNotifier->Destroy();
    delete pNotifier;
    // Last, because it resets m_tearingDown and m_releaseDeferred: only now may the slot be used
    // again, and ReleaseDeferred will not release it twice.
    Clear(slot);
}

// What the component's teardown window does at the next dispatch.
void CApplication::ReleaseDeferred() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (m_components[i].m_releaseDeferred) {
            Release(i);
        }
    }
}

// A free slot keeps only what the application chose for its handlers.
void CApplication::Clear(std::size_t slot) {
    SComponent& component = m_components[slot];
    const auto handlers = component.m_handlers;
    component = SComponent{};
    component.m_handlers = handlers;
}

void CApplication::SetHandler(std::size_t slot, ECallbackKind kind, EHandler handler) {
    // On a free slot the choice is just kept for the next component. On a live one whose callbacks
    // were cleared, choosing one handler brings back the callbacks of every kind.
    m_components[slot].m_handlers[kind] = handler;
    if (m_rModel.Slot(slot).m_live && !m_rModel.Slot(slot).m_callbacksSet) {
        SetCallbacks(slot, true);
    }
}

// The manager gets null callbacks.
void CApplication::ClearCallbacks(std::size_t slot) {
    if (m_rModel.Slot(slot).m_live) {
        SetCallbacks(slot, false);
    }
}

void CApplication::SetCallbacks(std::size_t slot, bool set) {
    m_rModel.CallbacksSet(slot, set);
    LManager& manager = *m_components[slot].m_pManager;
    if (set) {
        manager.SetPenCallbacks(kCallbacks[slot][kNew], kCallbacks[slot][kDisconnect], kCallbacks[slot][kReconnect]);
    } else {
        manager.SetPenCallbacks(nullptr, nullptr, nullptr);
    }
}

// Asks what the public class asks of the first connected pen; strict once the
// queue is empty, when the component must agree with the model. Not strict
// from a handler, whose failure the window procedure takes.
void CApplication::Query(std::size_t slot, bool strict) {
    if (!m_rModel.Slot(slot).m_live) {
        return;
    }
    const SComponent& component = m_components[slot];
    const bool quiet = strict && m_rChecker.Quiet();
    try {
        const std::uint32_t connected = component.m_pManager->ConnectedPens();
        const LPen* pPen = component.m_pManager->GetFirstConnectedPen();
        if (quiet) {
            m_rChecker.CheckView(slot, component);
        }
        if (pPen == nullptr) {
            m_rChecker.ExpectNoConnectedPens(connected);
            return;
        }
        const std::uint64_t number = static_cast<std::uint64_t>(pPen->Id());
        // The values are dropped; these calls are made for the exceptions they may raise.
        pPen->BatteryRemainingCapacity();
        pPen->StrokesMemoryFree();
        pPen->StrokesMemoryUsed();
        pPen->AutoPowerOffDelay();
        if (quiet) {
            m_rChecker.ExpectInLibrary(number);
        }
    } catch (const qel::CException& e) {
        m_rChecker.OperationRaised("query", e.Code(), quiet);
        // A handler's query passes the exception on to the component that called the handler; a
        // query made by a step ends here.
        if (!strict) {
            throw;
        }
    }
}

void CApplication::SetPowerOff(std::size_t slot, std::uint16_t delay) {
    if (!m_rModel.Slot(slot).m_live) {
        return;
    }
    const LPen* pPen = m_components[slot].m_pManager->GetFirstConnectedPen();
    if (pPen == nullptr) {
        return;
    }
    try {
        pPen->SetAutoPowerOffDelay(delay);
        if (m_rChecker.Quiet()) {
            m_rChecker.ExpectPowerOffDelay(static_cast<std::uint64_t>(pPen->Id()), delay);
        }
    } catch (const qel::CException& e) {
        // Passing false for quiet accepts the codes of a pen that has left, even with an empty
        // queue.
        m_rChecker.OperationRaised("setting the power-off delay", e.Code(), false);
    }
}

void CApplication::Pump(std::size_t limit) {
    MSG msg;
    // Messages posted during a dispatch count towards the limit too, and an empty queue ends the
    // loop early.
    for (std::size_t n = 0; n < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == qel::CEventNotifier::kNotificationMessage) {
            // Before the dispatch, because a handler may dispose of the manager, and its slot
            // could then no longer be matched.
            NoteDelivery(msg.lParam);
        }
        DispatchMessageA(&msg);
        // The dispatch has returned, so the objects whose release a flush held back are no longer
        // in use.
        ReleaseDeferred();
    }
}

// A notification for a live manager dispatches the front of its queue.
void CApplication::NoteDelivery(LPARAM lParam) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (m_rModel.Slot(i).m_live && SinkAddress(m_components[i].m_pManager) == lParam) {
            m_rModel.Delivering(i);
        }
    }
}

void CApplication::OnCallback(std::size_t slot, ECallbackKind kind) {
    SComponent& component = m_components[slot];
    ++m_rFigures.m_callbacks;
    if (!m_rChecker.CallbackMayRun(slot, component.m_tearingDown)) {
        return;
    }
    // Counted before the handler runs: Throw would skip the count, and DisposeSelf may clear the
    // slot.
    if (m_rModel.Slot(slot).m_live) {
        ++component.m_callbacksSeen[kind];
    }
    switch (component.m_handlers[kind]) {
    case EHandler::Count:
        break;
    case EHandler::Throw:
        throw CHandlerFailed();
    case EHandler::DisposeSelf:
        Dispose(slot);
        break;
    case EHandler::CreateOther:
        CreateInFreeSlot();
        break;
    case EHandler::Query:
        Query(slot, false);
        break;
    case EHandler::DisposeOther:
        // Wraps round: with three slots, a handler of slot 2 disposes of slot 0.
        Dispose((slot + 1) % kSlots);
        break;
    case EHandler::kCount:
        break;
    }
}

} // namespace storm
