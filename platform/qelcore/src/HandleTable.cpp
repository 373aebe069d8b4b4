/*
 * Open handles are counter values, and each one's object sits in the shard that its value selects.
 * Insert, Find, Take and CloseSession work on a single shard under its lock, and the count per
 * kind changes under that same lock as the map does. Open, OpenOfKind and Clear visit the shards
 * one after another, so while other threads insert or close, their result is not a snapshot of one
 * moment.
 */
#include "HandleTable.h"

#include <utility>

namespace qelsim {
namespace {

bool HandleValue(QEL_HANDLE handle, std::uint32_t& value) {
    const auto raw = reinterpret_cast<std::uintptr_t>(handle);
    // Without the upper check a 64-bit handle would be cut to its low half: 0x100010000 would pass
    // for 0x00010000, the first value given out.
    if (raw == 0 || raw > 0xFFFFFFFFu) {
        return false;
    }
    value = static_cast<std::uint32_t>(raw);
    return true;
}

} // namespace

CHandleTable::CHandleTable() {
    for (SShard& shard : m_shards) {
        shard.m_entries.reserve(kReservedPerShard);
    }
}

QEL_HANDLE CHandleTable::ToHandle(std::uint32_t value) {
    return reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(value));
}

std::uint32_t CHandleTable::Insert(std::shared_ptr<CObject> object) {
    // Read before the loop, as object is empty once it has been moved into the map.
    const auto kind = static_cast<std::size_t>(object->Kind());
    // Values fit in 32 bits and come from a counter, so that a closed handle is
    // not handed out again until the counter has gone all the way round.
    for (;;) {
        const std::uint32_t value = m_nextHandle.fetch_add(1, std::memory_order_relaxed);
        // After 0xFFFFFFFF the counter wraps to 0, which is the null handle and must not be given
        // out.
        if (value == 0) {
            continue;
        }
        SShard& shard = ShardOf(value);
        const std::lock_guard lock(shard.m_mutex);
        // The object is moved in only when the value is free.
        if (shard.m_entries.try_emplace(value, std::move(object)).second) {
            ++shard.m_openOfKind[kind];
            return value;
        }
    }
}

std::shared_ptr<CObject> CHandleTable::Find(QEL_HANDLE handle, bool* sessionClosed) const {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return nullptr;
    }
    const SShard& shard = ShardOf(value);
    const std::lock_guard lock(shard.m_mutex);
    const auto found = shard.m_entries.find(value);
    if (found == shard.m_entries.end()) {
        return nullptr;
    }
    // Left untouched when the handle is not open, so the caller sets it beforehand.
    if (sessionClosed != nullptr) {
        *sessionClosed = found->second.m_sessionClosed;
    }
    return found->second.m_pObject;
}

std::shared_ptr<CObject> CHandleTable::Take(QEL_HANDLE handle) {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return nullptr;
    }
    SShard& shard = ShardOf(value);
    const std::lock_guard lock(shard.m_mutex);
    const auto found = shard.m_entries.find(value);
    if (found == shard.m_entries.end()) {
        return nullptr;
    }
    // Moved out first, so that the erase destroys an empty pointer and the object lives on for the
    // Kind() below and for the caller.
    std::shared_ptr<CObject> object = std::move(found->second.m_pObject);
    shard.m_entries.erase(found);
    --shard.m_openOfKind[static_cast<std::size_t>(object->Kind())];
    return object;
}

bool CHandleTable::CloseSession(QEL_HANDLE handle) {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return false;
    }
    SShard& shard = ShardOf(value);
    const std::lock_guard lock(shard.m_mutex);
    const auto found = shard.m_entries.find(value);
    // The flag belongs to this handle, not to the object: another handle to the same pen keeps its
    // session, and Find still returns the object for this one.
    if (found == shard.m_entries.end() || found->second.m_sessionClosed) {
        return false;
    }
    found->second.m_sessionClosed = true;
    return true;
}

std::uint32_t CHandleTable::Open() const {
    std::size_t open = 0;
    for (const SShard& shard : m_shards) {
        const std::lock_guard lock(shard.m_mutex);
        open += shard.m_entries.size();
    }
    return static_cast<std::uint32_t>(open);
}

std::uint32_t CHandleTable::OpenOfKind(std::int32_t kind) const {
    if (kind < 0 || static_cast<std::size_t>(kind) >= kKinds) {
        return 0;
    }
    std::uint32_t open = 0;
    for (const SShard& shard : m_shards) {
        const std::lock_guard lock(shard.m_mutex);
        open += shard.m_openOfKind[static_cast<std::size_t>(kind)];
    }
    return open;
}

void CHandleTable::Clear() {
    for (SShard& shard : m_shards) {
        Map closed;
        {
            const std::lock_guard lock(shard.m_mutex);
            // The swap also takes away the reserved buckets, hence the new reserve.
            closed.swap(shard.m_entries);
            shard.m_entries.reserve(kReservedPerShard);
            shard.m_openOfKind = {};
        }
    }
}

} // namespace qelsim
