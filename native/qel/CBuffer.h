#pragma once

#include <cstdint>

#include "Qelcore.h"
#include "qel/CHandle.h"

namespace qel {

// A library data buffer and a pointer to its record, which the library owns
// and which is written in place. The pointer is fetched anew after every
// construction and every assignment; it is null after an assignment that
// closed the old handle but could not fetch a record for the new one (or
// after a fetch that gave none), and such an object is good only for
// destruction or another assignment: appending and writing, from either
// side, raise CException(0x80070006) without a library call.
class CBuffer : public CHandle {
public:
    // Creates a new library buffer of size data bytes.
    CBuffer(std::uint32_t id, std::uint32_t size);
    // Takes over hBuffer, e.g. the one a raw-data event hands over.
    explicit CBuffer(void* hBuffer);
    CBuffer(const CBuffer& buffer);
    const CBuffer& operator=(const CBuffer& buffer);
    ~CBuffer() noexcept(false) override = default;

    // Replaces this buffer by a new library buffer with this buffer's data
    // followed by buffer's; the identifier stays. Copies made earlier keep the
    // old library buffer. Sizes that do not add up within 32 bits raise
    // CException(QEL_E_INVALID_ARG) and leave this buffer unchanged.
    CBuffer& operator+=(const CBuffer& buffer);
    // Copies as much of buffer's data as fits into this buffer's data at
    // offset and returns the number of bytes copied; no size changes. An
    // offset beyond this buffer's size copies nothing.
    std::uint32_t Write(std::uint32_t offset, const CBuffer& buffer);

    const _QEL_BUFFER* operator->() const { return m_pBuffer; }
    // The record, or CException(0x80070006) when there is none.
    _QEL_BUFFER& Record() const;

    static void* CreateBuffer(std::uint32_t id, std::uint32_t size);
    static _QEL_BUFFER* BufferPtr(void* hBuffer);

private:
    _QEL_BUFFER* m_pBuffer;
};

} // namespace qel
