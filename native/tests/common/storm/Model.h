#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "Storm.h"

// What the simulated library and each component should hold after the steps
// so far: the library's pens, and for each component slot the pens it tracks,
// the messages queued for its manager and the callbacks it owes. The driver
// tells the model what the library accepted and what the components were
// asked to do; the checker compares the components with it. Nothing here
// calls the library or a component, so the rules read on their own.
namespace storm {

constexpr std::size_t kSlots = 3;

// The callbacks a component hands its manager, in the order the manager takes them.
enum ECallbackKind : std::size_t { kNew, kDisconnect, kReconnect, kCallbackKinds };

// A pen present in the simulated library, in the order it was added.
struct SSimPen {
    std::uint64_t m_id;
    std::uint32_t m_generation; // tells a pen added again under the same id from the one removed
    std::uint32_t m_connection; // 0: not connected
};

// One pen as a component should see it once its queue is dispatched.
struct SPenModel {
    std::uint64_t m_id;
    std::uint32_t m_generation;
    bool m_connected;
    bool m_pending = true;      // the announcement is still queued
    bool m_hasCallbacks = true; // the manager had callbacks when it made the pen
    bool m_stale = false;       // an event was lost while the announcement was queued (counted once)
};

// A message queued for a component's manager, in queue order.
struct SManagerMessage {
    bool m_newPen;
    std::size_t m_pen; // index in SSlot::m_pens for a new pen
};

// One component slot as the model has it; a slot without a live component
// holds nothing.
struct SSlot {
    bool m_live = false;        // created and not yet disposed
    bool m_callbacksSet = true; // the manager has the component's callbacks, not null ones
    std::vector<SPenModel> m_pens;
    std::deque<SManagerMessage> m_managerQueue;
    std::array<std::uint32_t, kCallbackKinds> m_expected{}; // callbacks the handlers should have seen
};

class CModel {
public:
    explicit CModel(SFigures& figures) : m_rFigures(figures) {}

    const SSlot& Slot(std::size_t index) const { return m_slots[index]; }
    const SSimPen* FindSimPen(std::uint64_t id) const;

    // The library, each once it has accepted the change.
    void PenAdded(std::uint64_t id, std::uint32_t connection);
    void PenDisconnected(std::uint64_t id);
    void PenReconnected(std::uint64_t id, std::uint32_t connection);
    void PenRemoved(std::uint64_t id);
    void ManagerMessagePosted();

    // The components.
    void Created(std::size_t slot);   // live, with nothing announced yet
    void Populated(std::size_t slot); // the library announces every pen it has
    void CallbacksSet(std::size_t slot, bool set);
    void Disposed(std::size_t slot);
    // The front message of the slot's manager queue is about to be dispatched.
    void Delivering(std::size_t slot);

private:
    SSimPen& PresentSimPen(std::uint64_t id); // one the library has
    void ConnectionChanged(const SSimPen& simPen, bool connected, ECallbackKind kind);
    static void Announce(SSlot& slot, const SSimPen& simPen);

    SFigures& m_rFigures;
    std::uint32_t m_generation = 0;
    std::vector<SSimPen> m_simPens;
    std::array<SSlot, kSlots> m_slots{};
};

} // namespace storm
