#pragma once

#include <cstdint>

#include "Qelcore.h"
#include "qel/CHandle.h"

namespace qel {

// A library request and a pointer to its record, fetched anew after every
// construction and every assignment (null after an assignment that closed the
// old handle but could not fetch a record for the new one). The record is
// kept for the library's sake; nothing here reads it.
class CRequest : public CHandle {
public:
    // Creates a new library request; only the low 16 bits of dataSize reach the library.
    explicit CRequest(std::uint32_t dataSize);
    // Takes over hRequest.
    explicit CRequest(void* hRequest);
    CRequest(const CRequest& request);
    const CRequest& operator=(const CRequest& request);
    ~CRequest() noexcept(false) override = default;

    static void* CreateRequest(std::uint32_t dataSize);
    static _QEL_REQUEST* RequestPtr(void* hRequest);

private:
    _QEL_REQUEST* m_pRequest;
};

} // namespace qel
