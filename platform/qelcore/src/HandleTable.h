#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "BlockPool.h"
#include "Objects.h"

namespace qelsim {

// Every open handle and the object behind it: a look-up, an insertion and a
// close cost the same however many handles are open, and the counters are
// kept as handles come and go. Its lock guards the table only and is held for
// the look-up itself: no object is locked and none destroyed under it (what
// a close takes out is destroyed by the caller).
class CHandleTable {
public:
    CHandleTable() { m_entries.reserve(kReserved); }

    static QEL_HANDLE ToHandle(std::uint32_t value);

    std::uint32_t Insert(std::shared_ptr<CObject> object);
    // Inserts carried, when given, and the event that makeEvent(carried's
    // value, 0 for none) makes, under one lock: the values of both, the
    // event's first. Nothing is inserted when either fails.
    template <class F>
    std::pair<std::uint32_t, std::uint32_t> InsertEvent(std::shared_ptr<CObject> carried, F&& makeEvent);
    // Null for a handle that is not open; counts nothing. sessionClosed, when
    // given, receives whether QEL_PenClose ended the session of this handle.
    std::shared_ptr<CObject> Find(QEL_HANDLE handle, bool* sessionClosed = nullptr) const;
    // The object of a handle that was open and now is not; null for none.
    std::shared_ptr<CObject> Take(QEL_HANDLE handle);
    // Ends the session of an open pen handle; false when it had already ended.
    bool CloseSession(QEL_HANDLE handle);
    std::uint32_t Open() const;
    std::uint32_t OpenOfKind(std::int32_t kind) const;
    // Closes every handle: the objects are destroyed after the lock has gone.
    void Clear();

private:
    // Under the lock: the next value free, taken.
    std::uint32_t NextValue();
    void Enter(std::uint32_t value, std::shared_ptr<CObject> object);

    struct SEntry {
        std::shared_ptr<CObject> m_pObject;
        bool m_sessionClosed = false;
    };
    using Map = std::unordered_map<std::uint32_t, SEntry, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                   CPoolAllocator<std::pair<const std::uint32_t, SEntry>>>;

    static constexpr std::size_t kKinds = QELSIM_KIND_PEN + 1;
    // Room for the handles of some thousands of pens before the first rehash.
    static constexpr std::size_t kReserved = 32768;

    mutable std::mutex m_mutex;
    Map m_entries;
    std::array<std::uint32_t, kKinds> m_openOfKind{};
    // Not reset with the library: a handle from before a reset stays unknown.
    std::uint32_t m_nextHandle = 0x00010000u;
};

template <class F>
std::pair<std::uint32_t, std::uint32_t> CHandleTable::InsertEvent(std::shared_ptr<CObject> carried, F&& makeEvent) {
    std::shared_ptr<CObject> undone; // destroyed after the lock has gone
    const std::lock_guard lock(m_mutex);
    std::uint32_t carriedValue = 0;
    if (carried) {
        carriedValue = NextValue();
        Enter(carriedValue, std::move(carried));
    }
    try {
        const std::uint32_t eventValue = NextValue();
        Enter(eventValue, makeEvent(carriedValue));
        return {eventValue, carriedValue};
    } catch (...) {
        if (carriedValue != 0) {
            const auto found = m_entries.find(carriedValue);
            undone = std::move(found->second.m_pObject);
            m_entries.erase(found);
            --m_openOfKind[static_cast<std::size_t>(undone->Kind())];
        }
        throw;
    }
}

} // namespace qelsim
