#include "HandleTable.h"

#include <utility>

namespace qelsim {
namespace {

bool HandleValue(QEL_HANDLE handle, std::uint32_t& value) {
    const auto raw = reinterpret_cast<std::uintptr_t>(handle);
    if (raw == 0 || raw > 0xFFFFFFFFu) {
        return false;
    }
    value = static_cast<std::uint32_t>(raw);
    return true;
}

} // namespace

QEL_HANDLE CHandleTable::ToHandle(std::uint32_t value) {
    return reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(value));
}

std::uint32_t CHandleTable::Insert(std::shared_ptr<CObject> object) {
    const std::lock_guard lock(m_mutex);
    const std::uint32_t value = NextValue();
    Enter(value, std::move(object));
    return value;
}

std::uint32_t CHandleTable::NextValue() {
    // Values fit in 32 bits and come from a counter, so that a closed handle is
    // not handed out again until the counter has gone all the way round.
    while (m_nextHandle == 0 || m_entries.count(m_nextHandle) != 0) {
        ++m_nextHandle;
    }
    return m_nextHandle++;
}

void CHandleTable::Enter(std::uint32_t value, std::shared_ptr<CObject> object) {
    const auto kind = static_cast<std::size_t>(object->Kind());
    m_entries.emplace(value, SEntry{std::move(object)});
    ++m_openOfKind[kind];
}

std::shared_ptr<CObject> CHandleTable::Find(QEL_HANDLE handle, bool* sessionClosed) const {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(value);
    if (found == m_entries.end()) {
        return nullptr;
    }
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
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(value);
    if (found == m_entries.end()) {
        return nullptr;
    }
    std::shared_ptr<CObject> object = std::move(found->second.m_pObject);
    m_entries.erase(found);
    --m_openOfKind[static_cast<std::size_t>(object->Kind())];
    return object;
}

bool CHandleTable::CloseSession(QEL_HANDLE handle) {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(value);
    if (found == m_entries.end() || found->second.m_sessionClosed) {
        return false;
    }
    found->second.m_sessionClosed = true;
    return true;
}

std::uint32_t CHandleTable::Open() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<std::uint32_t>(m_entries.size());
}

std::uint32_t CHandleTable::OpenOfKind(std::int32_t kind) const {
    if (kind < 0 || static_cast<std::size_t>(kind) >= kKinds) {
        return 0;
    }
    const std::lock_guard lock(m_mutex);
    return m_openOfKind[static_cast<std::size_t>(kind)];
}

void CHandleTable::Clear() {
    Map closed;
    {
        const std::lock_guard lock(m_mutex);
        closed.swap(m_entries);
        m_entries.reserve(kReserved);
        m_openOfKind = {};
    }
}

} // namespace qelsim
