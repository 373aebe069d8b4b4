#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "BlockPool.h"
#include "Objects.h"
#include "ShortLock.h"

namespace qelsim {

// Every open handle and the object behind it: a look-up, an insertion and a
// close cost the same however many handles are open, and the counters are
// kept as handles come and go. The handles are spread over shards by value,
// each with its own lock, held for the look-up itself: a thread that posts
// events (inserting new handles) and one that takes them (finding and
// closing older ones) seldom meet on one lock. No object is locked and none
// destroyed under a shard's lock (what a close takes out is destroyed by the
// caller).
class CHandleTable {
public:
    CHandleTable();

    static QEL_HANDLE ToHandle(std::uint32_t value);

    std::uint32_t Insert(std::shared_ptr<CObject> object);
    // Null for a handle that is not open; counts nothing. sessionClosed, when
    // given, receives whether QEL_PenClose ended the session of this handle.
    std::shared_ptr<CObject> Find(QEL_HANDLE handle, bool* sessionClosed = nullptr) const;
    // The object of a handle that was open and now is not; null for none.
    std::shared_ptr<CObject> Take(QEL_HANDLE handle);
    // Ends the session of an open pen handle; false when it had already ended.
    bool CloseSession(QEL_HANDLE handle);
    std::uint32_t Open() const;
    std::uint32_t OpenOfKind(std::int32_t kind) const;
    // Closes every handle: the objects are destroyed after the locks have gone.
    void Clear();

private:
    struct SEntry {
        explicit SEntry(std::shared_ptr<CObject> object) : m_pObject(std::move(object)) {}
        std::shared_ptr<CObject> m_pObject;
        bool m_sessionClosed = false;
    };
    using Map = std::unordered_map<std::uint32_t, SEntry, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                   CPoolAllocator<std::pair<const std::uint32_t, SEntry>>>;

    static constexpr std::size_t kKinds = QELSIM_KIND_PEN + 1;
    // Consecutive values fall in different shards: an event and the buffer it
    // carries, or the newest handle and one some hundreds older.
    static constexpr std::size_t kShards = 16;
    // Room for the handles of some thousands of pens before the first rehash.
    static constexpr std::size_t kReservedPerShard = 32768 / kShards;

    // Apart from its neighbours' cache lines, so that two threads on two
    // shards do not share one.
    struct alignas(64) SShard {
        mutable CShortLock m_mutex;
        Map m_entries;
        std::array<std::uint32_t, kKinds> m_openOfKind{};
    };

    const SShard& ShardOf(std::uint32_t value) const { return m_shards[value % kShards]; }
    SShard& ShardOf(std::uint32_t value) { return m_shards[value % kShards]; }

    std::array<SShard, kShards> m_shards;
    // Not reset with the library: a handle from before a reset stays unknown.
    std::atomic<std::uint32_t> m_nextHandle{0x00010000u};
};

} // namespace qelsim
