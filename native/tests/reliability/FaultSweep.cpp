/*
 * Runs an operation once undisturbed to count its library calls, then repeats it once per call
 * with just that one failing. SweepRow drives the passes through RunBody, whose row body has to
 * call CSweep::Run; Run arms the fault around the operation alone and records what happened in
 * m_outcome. The clean pass sets both the number of passes and the budget of failures that may go
 * unraised. The armed fault and the counters live in the simulator and carry over between passes,
 * so RunBody resets it before each body.
 */
#include "FaultSweep.h"

#include <array>
#include <sstream>

#include "qel/CException.h"

namespace sweep {

namespace {

// clang-format off
constexpr std::array kFunctions = {
    "QEL_DuplicateHandle", "QEL_CloseHandle", "QEL_ErrorDescription", "QEL_IdIsValid", "QEL_IdCompare",
    "QEL_IdToNum", "QEL_IdToString", "QEL_CreateBuffer", "QEL_BufferPtr", "QEL_CreateRequest", "QEL_RequestPtr",
    "QEL_EventPtr", "QEL_EventDescription", "QEL_RegisterNotification", "QEL_Manager", "QEL_ManagerPopulate",
    "QEL_PenId", "QEL_PenName", "QEL_PenClose", "QEL_PenGetTotalMemory", "QEL_PenGetTotalDataMemory",
    "QEL_PenGetFWVersion", "QEL_PenGetPWAVersion", "QEL_PenGetBatteryRange", "QEL_PenGetPressureRange",
    "QEL_PenGetUsedStrokesMemory", "QEL_PenGetFreeStrokesMemory", "QEL_PenGetBatteryLevel",
    "QEL_PenGetBatteryRemainingCapacity", "QEL_PenGetBatteryChargerDetected", "QEL_PenGetBatteryChargerType",
    "QEL_PenGetBatteryRecharging", "QEL_PenGetPropertiesMemoryUsed", "QEL_PenSetVibratingSystem",
    "QEL_PenGetVibratingSystem", "QEL_PenSetAutoPowerOffDelay", "QEL_PenGetAutoPowerOffDelay",
    "QEL_PenGetDateTime", "QEL_PenSetTestMode", "QEL_PenGetTestMode", "QEL_PenSetVibratorState",
    "QEL_PenGetVibratorState", "QEL_PenSetLedColor", "QEL_PenGetLedColor", "QEL_PenGetPressureThreshold",
    "QEL_PenGetTemperature", "QEL_PenSetTipState", "QEL_PenGetPositioningStatistics", "QEL_PenGetManufTestStatus",
    "QEL_PenReset", "QEL_PenSynchronize", "QEL_PenClearMemory", "QEL_PenWrite", "QEL_PenRequest", "QEL_DfuDetach",
    "QEL_DfuDownload", "QEL_DfuAbort", "QEL_PenSetProductionTestFW", "QEL_PenEraseProductionTestFW",
    "QEL_PenGetImage"};
// clang-format on

std::map<std::string, int> CallsByFunction() {
    std::map<std::string, int> calls;
    for (const char* function : kFunctions) {
        // Each name gets an entry even when its count is 0, so Run can look up the earlier
        // snapshot with at() without it throwing.
        calls[function] = QelSim_CallCount(function);
    }
    return calls;
}

// Handles that a failing call may leave open, for nobody can close them: a
// refused close leaves its handle; a refused event record leaves the event
// handle (an event the library calls invalid may be a forgery, so the
// notifier does not close it) and the handle that only the record names.
std::uint32_t HandlesLeftBy(const std::string& failed) {
    if (failed == "QEL_CloseHandle") {
        return 1;
    }
    if (failed == "QEL_EventPtr") {
        return 2;
    }
    return 0;
}

// Runs the row's body once with the pass's failure, catching what leaks out
// of the set-up or the teardown.
bool RunBody(const SRow& row, CSweep& sweep) {
    // The old outcome has to go first: an m_ran left true by the previous pass would hide a body
    // that does not call Run.
    sweep.m_outcome = SOutcome{};
    QelSim_Reset();
    try {
        row.m_body(sweep);
    } catch (...) {
        ADD_FAILURE() << row.m_name << ", fault " << sweep.m_inject << ": set-up or teardown raised";
        return false;
    }
    // Messages still queued after the teardown are dispatched with no fault armed, and before
    // SweepRow counts the open handles.
    QelSim_FailNthCall(0, 0);
    Pump();
    if (!sweep.m_outcome.m_ran) {
        ADD_FAILURE() << row.m_name << ": the body never ran the operation";
        return false;
    }
    return true;
}

} // namespace

void CSweep::Run(const std::function<void()>& op) {
    m_outcome.m_ran = true;
    const auto before = CallsByFunction();
    // The operation's calls are taken as a difference, so those made by the set-up do not add
    // passes to the sweep.
    const std::uint32_t calls = QelSim_TotalCalls();
    if (m_inject != 0) {
        QelSim_FailNthCall(m_inject, kInjectedCode);
    }
    try {
        op();
    } catch (const qel::CException& e) {
        m_outcome.m_raised = true;
        m_outcome.m_code = e.Code();
    } catch (...) {
        m_outcome.m_other = true;
    }
    // The fault is disarmed before control returns to the body: one that the operation did not
    // reach would otherwise strike in the teardown.
    const char* pFailed = QelSim_FailedNthCall();
    m_outcome.m_failed = pFailed == nullptr ? "" : pFailed;
    QelSim_FailNthCall(0, 0);
    m_outcome.m_calls = QelSim_TotalCalls() - calls;
    for (const auto& [function, count] : CallsByFunction()) {
        if (count != before.at(function)) {
            m_outcome.m_callsOf[function] = count - before.at(function);
        }
    }
}

std::uint32_t SweepRow(const SRow& row) {
    CSweep sweep;
    if (!RunBody(row, sweep)) {
        return 0;
    }
    // A copy, because the next RunBody overwrites m_outcome while the loop still needs the clean
    // count.
    const SOutcome clean = sweep.m_outcome;
    EXPECT_FALSE(clean.m_raised || clean.m_other) << row.m_name << ": the clean run raised " << clean.m_code;
    EXPECT_EQ(QelSim_OpenHandles(), 0u) << row.m_name << ": the clean run left handles open";
    EXPECT_EQ(QelSim_BadHandleCalls(), 0u) << row.m_name << ": the clean run used a closed handle";
    EXPECT_GT(clean.m_calls, 0u) << row.m_name << ": the operation makes no library call";

    std::map<std::string, int> budget;
    for (const auto& [function, ignored] : row.m_ignored) {
        const auto made = clean.m_callsOf.find(function);
        const int calls = made == clean.m_callsOf.end() ? 0 : made->second;
        // A negative entry divides the clean count: with 4 calls, -2 gives 2 and -1 gives 4. A
        // positive entry is taken as it stands.
        budget[function] = ignored < 0 ? calls / -ignored : ignored;
    }
    std::map<std::string, int> completed;
    for (std::uint32_t n = 1; n <= clean.m_calls; ++n) {
        sweep.m_inject = n;
        if (!RunBody(row, sweep)) {
            continue;
        }
        const SOutcome& outcome = sweep.m_outcome;
        std::ostringstream where;
        where << row.m_name << ", call " << n << " of " << clean.m_calls << " (" << outcome.m_failed << ") failing";
        EXPECT_FALSE(outcome.m_failed.empty()) << where.str() << ": the failure never struck";
        EXPECT_FALSE(outcome.m_other) << where.str() << ": raised something other than CException";
        if (row.m_answer == EAnswer::Contains) {
            EXPECT_FALSE(outcome.m_raised) << where.str() << ": dispatch let " << outcome.m_code << " out";
        } else if (outcome.m_raised) {
            EXPECT_EQ(outcome.m_code, kInjectedCode) << where.str() << ": raised another code";
        } else if (!outcome.m_failed.empty() && row.m_answer == EAnswer::Raises) {
            // A function without an entry in m_ignored gets a budget of 0 here, so its first
            // unraised failure already fails the test.
            EXPECT_LE(++completed[outcome.m_failed], budget[outcome.m_failed])
                << where.str() << ": completed although the result must be tested";
        }
        const std::uint32_t left = HandlesLeftBy(outcome.m_failed);
        EXPECT_LE(QelSim_OpenHandles(), left) << where.str() << ": handles left open after teardown";
        EXPECT_EQ(QelSim_BadHandleCalls(), 0u) << where.str() << ": a call received a closed or unknown handle";
    }
    if (row.m_answer == EAnswer::Raises) {
        for (const auto& [function, calls] : budget) {
            // With the upper bound in the loop this makes the budget exact: an operation that
            // raises a failure it is expected to ignore is reported too.
            EXPECT_EQ(completed[function], calls) << row.m_name << ": failures of " << function
                                                  << " whose result is ignored should let the operation complete";
        }
    }
    QelSim_Reset();
    return clean.m_calls;
}

} // namespace sweep
