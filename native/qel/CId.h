#pragma once

#include <cstdint>
#include <string>

#include "qel/CHandle.h"

namespace qel {

// A pen identifier. Any non-null handle is accepted; every judgement about
// the identifier (validity, equality, number, text) is the library's, and a
// negative library result raises CException.
class CId : public CHandle {
public:
    explicit CId(void* id) : CHandle(id) {}
    CId(const CId& id) = default;
    CId& operator=(const CId& id) = default;
    ~CId() noexcept(false) override = default;

    // True only for the library's answer 0; every positive answer means not valid.
    bool IsValid() const;
    // Asks the library, even for this identifier's own raw handle; 0 means equal.
    bool operator==(void* id) const;
    // The number the library writes for this identifier.
    operator std::uint64_t() const;
    // The text of exactly the length the library reports, 0 included.
    std::string ToString() const;

private:
    // The held handle. An identifier left without one by an assignment whose
    // duplicate failed raises CException(0x80070006), as construction from a
    // null handle does, instead of handing the library a null handle.
    void* Held() const;
};

} // namespace qel
