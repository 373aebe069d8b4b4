/*
 * Builds the records that handles lead to and keeps a pen's changeable state. Buffer and event
 * constructors place a raw record in storage their object owns, so its pointer lasts only as long
 * as the object. Pen methods take no lock themselves; callers hold the pen's Mutex() around them.
 */
#include "Objects.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "AddressSanitizer.h"

namespace qelsim {

CBufferObject::CBufferObject(std::uint32_t id, std::uint32_t size) {
    if (size > kMaxSize) {
        throw std::bad_alloc();
    }
    // The declared record is 9 bytes: an empty buffer still has its one data byte.
    const std::size_t bytes = std::max<std::size_t>(sizeof(_QEL_BUFFER), offsetof(_QEL_BUFFER, data) + size);
    // With data at offset 8, 64 data bytes need 72 and just fit in place; 65 need 73 and go to the
    // heap.
    if (bytes <= m_inPlace.size()) {
        m_pRecord = reinterpret_cast<_QEL_BUFFER*>(m_inPlace.data());
        // Past the record is not the buffer's, as it would not be on the heap.
        ASAN_POISON_MEMORY_REGION(m_inPlace.data() + bytes, m_inPlace.size() - bytes);
    } else {
        m_pStorage.reset(new std::uint8_t[bytes]());
        m_pRecord = reinterpret_cast<_QEL_BUFFER*>(m_pStorage.get());
    }
    m_pRecord->id = id;
    m_pRecord->size = size;
}

// Lifts the poison so that whatever next occupies this memory can use it.
CBufferObject::~CBufferObject() { ASAN_UNPOISON_MEMORY_REGION(m_inPlace.data(), m_inPlace.size()); }

CRequestObject::CRequestObject(std::uint16_t size, EKind kind, std::uint32_t sequence, std::uint32_t reserved)
    : m_record{size, kind, sequence, reserved} {}

// The storage has one spare byte, so the shifted record still fits. The counter is held by
// reference and must outlive the event.
CEventObject::CEventObject(std::uint32_t code, std::uint32_t param1, std::uint32_t param2, bool oddAddress,
                           std::atomic<std::uint32_t>& outstanding)
    : m_pRecord(reinterpret_cast<_QEL_EVENT*>(m_storage.data() + (oddAddress ? 1 : 0))), m_rOutstanding(outstanding) {
    m_pRecord->event = code;
    m_pRecord->param1 = param1;
    m_pRecord->param2 = param2;
    ++m_rOutstanding;
}

CEventObject::~CEventObject() { --m_rOutstanding; }

CPenObject::CPenObject(std::uint64_t id, std::string name, std::uint32_t connection)
    : m_id(id), m_name(std::move(name)), m_values(PenValuesInitial()) {
    Set(EPenValue::Connection, connection);
}

void CPenObject::SetLed(std::uint8_t led, std::uint8_t color) {
    if (!m_pLeds) {
        m_pLeds = std::make_unique<std::array<std::uint8_t, 256>>();
    }
    (*m_pLeds)[led] = color;
}

bool CPenObject::DfuImage(std::uint32_t& lowest, std::vector<std::uint8_t>& image, std::uint64_t maxSize) const {
    lowest = 0;
    image.clear();
    if (m_dfuChunks.empty()) {
        return true;
    }
    // 64-bit ends: a chunk may run past the last 32-bit address.
    std::uint64_t first = UINT64_MAX;
    std::uint64_t end = 0;
    for (const auto& [address, bytes] : m_dfuChunks) {
        first = std::min<std::uint64_t>(first, address);
        end = std::max<std::uint64_t>(end, std::uint64_t{address} + bytes.size());
    }
    // Checked before allocating; on refusal lowest stays 0 and image empty. Chunks of 16 bytes at
    // 0x1000 and 0x1020 span 0x30, 48 bytes.
    if (end - first > maxSize) {
        return false;
    }
    lowest = static_cast<std::uint32_t>(first);
    image.assign(static_cast<std::size_t>(end - first), 0);
    // Copying in download order lets a later chunk overwrite an earlier one.
    for (const auto& [address, bytes] : m_dfuChunks) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(address - first));
    }
    return true;
}

} // namespace qelsim
