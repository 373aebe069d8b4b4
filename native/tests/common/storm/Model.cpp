#include "storm/Model.h"

#include <algorithm>

namespace storm {

const SSimPen* CModel::FindSimPen(std::uint64_t id) const {
    const auto found =
        std::find_if(m_simPens.begin(), m_simPens.end(), [id](const SSimPen& pen) { return pen.m_id == id; });
    return found == m_simPens.end() ? nullptr : &*found;
}

SSimPen& CModel::PresentSimPen(std::uint64_t id) { return const_cast<SSimPen&>(*FindSimPen(id)); }

void CModel::PenAdded(std::uint64_t id, std::uint32_t connection) {
    m_simPens.push_back({id, ++m_generation, connection});
    for (SSlot& slot : m_slots) {
        if (slot.m_live) {
            Announce(slot, m_simPens.back());
        }
    }
}

void CModel::PenDisconnected(std::uint64_t id) {
    SSimPen& simPen = PresentSimPen(id);
    simPen.m_connection = 0;
    ConnectionChanged(simPen, false, kDisconnect);
}

void CModel::PenReconnected(std::uint64_t id, std::uint32_t connection) {
    SSimPen& simPen = PresentSimPen(id);
    simPen.m_connection = connection;
    ConnectionChanged(simPen, connection != 0, kReconnect);
}

// A removed pen reaches its components as a disconnection.
void CModel::PenRemoved(std::uint64_t id) {
    const SSimPen removed = PresentSimPen(id);
    std::erase_if(m_simPens, [id](const SSimPen& pen) { return pen.m_id == id; });
    ConnectionChanged(removed, false, kDisconnect);
}

void CModel::ManagerMessagePosted() {
    for (SSlot& slot : m_slots) {
        if (slot.m_live) {
            slot.m_managerQueue.push_back({false, 0});
        }
    }
}

void CModel::Created(std::size_t slot) {
    m_slots[slot] = SSlot{};
    m_slots[slot].m_live = true;
}

void CModel::Populated(std::size_t slot) {
    for (const SSimPen& simPen : m_simPens) {
        Announce(m_slots[slot], simPen);
    }
}

void CModel::CallbacksSet(std::size_t slot, bool set) { m_slots[slot].m_callbacksSet = set; }

// Nothing of a disposed component is asked for again: a new one starts afresh.
void CModel::Disposed(std::size_t slot) { m_slots[slot] = SSlot{}; }

// The pen it announces exists from now on, with the callbacks the manager has
// now and the state the library has for it now, which the new pen asks for
// once it is registered.
void CModel::Delivering(std::size_t slot) {
    SSlot& rSlot = m_slots[slot];
    if (rSlot.m_managerQueue.empty()) {
        return;
    }
    const SManagerMessage message = rSlot.m_managerQueue.front();
    rSlot.m_managerQueue.pop_front();
    if (!message.m_newPen) {
        return;
    }
    SPenModel& pen = rSlot.m_pens[message.m_pen];
    pen.m_pending = false;
    const SSimPen* pSimPen = FindSimPen(pen.m_id);
    pen.m_connected = pSimPen != nullptr && pSimPen->m_generation == pen.m_generation && pSimPen->m_connection != 0;
    pen.m_stale = false;
    pen.m_hasCallbacks = rSlot.m_callbacksSet;
    if (rSlot.m_callbacksSet) {
        ++rSlot.m_expected[kNew];
    }
}

// A connection change reaches a component's pen only once the pen exists, i.e.
// its announcement has been dispatched: the library posts the change to
// registrations only. A pen whose announcement is still queued misses it and
// reads the library's state when it registers.
void CModel::ConnectionChanged(const SSimPen& simPen, bool connected, ECallbackKind kind) {
    for (SSlot& slot : m_slots) {
        if (!slot.m_live) {
            continue;
        }
        for (SPenModel& pen : slot.m_pens) {
            if (pen.m_id != simPen.m_id || pen.m_generation != simPen.m_generation) {
                continue;
            }
            if (pen.m_pending) {
                if (!pen.m_stale) {
                    ++m_rFigures.m_staleAnnouncements;
                }
                pen.m_stale = true;
                continue;
            }
            pen.m_connected = connected;
            if (pen.m_hasCallbacks) {
                ++slot.m_expected[kind];
            }
        }
    }
}

void CModel::Announce(SSlot& slot, const SSimPen& simPen) {
    slot.m_pens.push_back({simPen.m_id, simPen.m_generation, simPen.m_connection != 0});
    slot.m_managerQueue.push_back({true, slot.m_pens.size() - 1});
}

} // namespace storm
