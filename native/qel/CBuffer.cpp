#include "qel/CBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "qel/CException.h"

namespace qel {

// A constructor that fails while fetching the record destroys its CHandle
// part on the way out, which closes the handle it created, took or duplicated.
CBuffer::CBuffer(std::uint32_t id, std::uint32_t size) : CHandle(CreateBuffer(id, size)), m_pBuffer(BufferPtr(*this)) {}

CBuffer::CBuffer(void* hBuffer) : CHandle(hBuffer), m_pBuffer(BufferPtr(*this)) {}

CBuffer::CBuffer(const CBuffer& buffer) : CHandle(buffer), m_pBuffer(BufferPtr(*this)) {}

const CBuffer& CBuffer::operator=(const CBuffer& buffer) {
    AssignRecordView(buffer, m_pBuffer, &BufferPtr);
    return *this;
}

_QEL_BUFFER& CBuffer::Record() const {
    if (m_pBuffer == nullptr) {
        throw CException(kInvalidHandleCode);
    }
    return *m_pBuffer;
}

CBuffer& CBuffer::operator+=(const CBuffer& buffer) {
    _QEL_BUFFER& own = Record();
    const _QEL_BUFFER& other = buffer.Record();
    const std::uint32_t ownSize = own.size;
    const std::uint32_t otherSize = other.size;
    // A wrapped sum would make a buffer too small for the copies below.
    if (otherSize > std::numeric_limits<std::uint32_t>::max() - ownSize) {
        throw CException(QEL_E_INVALID_ARG);
    }
    const CBuffer joined(own.id, ownSize + otherSize);
    _QEL_BUFFER& target = joined.Record();
    // Both copies read before this object changes, so appending a buffer to
    // itself doubles its content.
    std::memcpy(target.data, own.data, ownSize);
    std::memcpy(target.data + ownSize, other.data, otherSize);
    *this = joined;
    return *this;
}

std::uint32_t CBuffer::Write(std::uint32_t offset, const CBuffer& buffer) {
    _QEL_BUFFER& own = Record();
    const _QEL_BUFFER& other = buffer.Record();
    const std::uint32_t size = own.size;
    if (offset > size) {
        return 0; // the room would wrap around and the copy run past the data
    }
    const std::uint32_t count = std::min(size - offset, other.size);
    // Both objects may view the same library buffer: the ranges may overlap.
    std::memmove(own.data + offset, other.data, count);
    return count;
}

void* CBuffer::CreateBuffer(std::uint32_t id, std::uint32_t size) {
    void* hBuffer = nullptr;
    Check(QEL_CreateBuffer(id, size, &hBuffer));
    return hBuffer;
}

_QEL_BUFFER* CBuffer::BufferPtr(void* hBuffer) { return FetchRecord(hBuffer, &QEL_BufferPtr); }

} // namespace qel
