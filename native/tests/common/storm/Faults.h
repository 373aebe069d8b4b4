#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Storm.h"

namespace storm {

// The library faults of one run. A Fault step arms the n-th library call from
// then on to fail; a fault strikes at most once. Once one is armed, any
// library call may have failed, and the checker allows for what a struck
// fault leaves behind.
class CFaults {
public:
    explicit CFaults(SFigures& figures) : m_rFigures(figures) {}

    void Arm(std::uint32_t nthCall, std::int32_t code);
    // After each step: whether the armed fault struck, and what it left open.
    void NoteStruck(std::size_t step);
    // Before the final teardown, which must release everything.
    static void Disarm();

    bool Armed() const { return m_armed; }
    std::uint32_t HandlesLeftOpen() const { return m_handlesLeftOpen; }
    // The faults that struck, for a failure's message.
    const std::string& Struck() const { return m_struck; }

private:
    SFigures& m_rFigures;
    bool m_armed = false;
    std::uint32_t m_handlesLeftOpen = 0;
    std::string m_struck;
};

} // namespace storm
