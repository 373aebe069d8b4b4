#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "QelSim.h"
#include "Qelcore.h"
#include "Win32Api.h"

namespace sweep {

// The code every injected failure returns: one the layer never makes up itself.
inline constexpr std::int32_t kInjectedCode = QEL_E_DEVICE;

using qeltest::Pump;

// How an operation answers a failing library call.
enum class EAnswer {
    Raises,   // raises the library's code, except where the result is ignored
    Contains, // notification dispatch: the window procedure contains every failure
    // A teardown that also dispatches other objects' queued events: raises
    // the library's code where it raises, and otherwise contains.
    RaisesOrContains,
};

// One row: a body that sets up, calls Run with the operation, and tears down.
// Every call of a function named in m_ignored may fail without the operation
// raising (length queries, QEL_PenClose, the clean-up closes), at most
// m_ignored[f] times per sweep: a budget taken from the clean run, so that a
// failure in a call whose result must be tested cannot hide behind one that
// may be ignored.
class CSweep;
struct SRow {
    std::string m_name;
    EAnswer m_answer;
    std::function<void(CSweep&)> m_body;
    // The function, and how many of its calls in one clean run are ignored; -1: all.
    std::map<std::string, int> m_ignored;
};

inline std::ostream& operator<<(std::ostream& os, const SRow& row) { return os << row.m_name; }

// What one run of an operation did.
struct SOutcome {
    bool m_ran = false;
    bool m_raised = false;
    bool m_other = false; // raised something other than CException
    std::int32_t m_code = 0;
    std::uint32_t m_calls = 0;
    std::string m_failed; // the function the injected failure struck
    std::map<std::string, int> m_callsOf;
};

class CSweep {
public:
    // Runs op with the failure of this pass armed (none in the clean pass).
    void Run(const std::function<void()>& op);

    std::uint32_t m_inject = 0; // 0: the clean pass
    SOutcome m_outcome;
};

// Sweeps one row: a clean pass, then one pass per library call of the
// operation with exactly that call failing; returns the number of faults injected.
std::uint32_t SweepRow(const SRow& row);

} // namespace sweep
