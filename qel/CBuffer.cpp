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

CBuffer& CBuffer::operator+=(const CBuffer& buffer) {
    const std::uint32_t ownSize = m_pBuffer->size;
    const std::uint32_t otherSize = buffer->size;
    // A wrapped sum would make a buffer too small for the copies below.
    if (otherSize > std::numeric_limits<std::uint32_t>::max() - ownSize) {
        throw CException(QEL_E_INVALID_ARG);
    }
    const CBuffer joined(m_pBuffer->id, ownSize + otherSize);
    // Both copies read before this object changes, so appending a buffer to
    // itself doubles its content.
    std::memcpy(joined.m_pBuffer->data, m_pBuffer->data, ownSize);
    std::memcpy(joined.m_pBuffer->data + ownSize, buffer.m_pBuffer->data, otherSize);
    *this = joined;
    return *this;
}

std::uint32_t CBuffer::Write(std::uint32_t offset, const CBuffer& buffer) {
    const std::uint32_t size = m_pBuffer->size;
    if (offset > size) {
        return 0; // the room would wrap around and the copy run past the data
    }
    const std::uint32_t count = std::min(size - offset, buffer->size);
    // Both objects may view the same library buffer: the ranges may overlap.
    std::memmove(m_pBuffer->data + offset, buffer->data, count);
    return count;
}

void* CBuffer::CreateBuffer(std::uint32_t id, std::uint32_t size) {
    void* hBuffer = nullptr;
    Check(QEL_CreateBuffer(id, size, &hBuffer));
    return hBuffer;
}

_QEL_BUFFER* CBuffer::BufferPtr(void* hBuffer) {
    _QEL_BUFFER* pBuffer = nullptr;
    Check(QEL_BufferPtr(hBuffer, &pBuffer));
    return pBuffer;
}

} // namespace qel
