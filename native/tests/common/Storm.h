#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Random sequences of library events and application actions run against the
// component's tracking manager, its pens and the notifier, with the simulated
// library. Used by the storm tests and by the fuzz target, so it needs no test
// framework: a run reports what went wrong as text.
namespace storm {

enum class EAction : std::uint8_t {
    AddPen,         // a: pen, b: connection
    Disconnect,     // a: pen
    Reconnect,      // a: pen, b: connection
    Remove,         // a: pen
    RawData,        // a: pen, b: end-of-data flag and size
    WriteAck,       // a: pen, b: bytes
    PenError,       // a: pen, b: error
    PenUnknown,     // a: pen, b: picks a code no pen handler lists
    ManagerError,   // b: error
    ManagerUnknown, // b: picks a code the manager does not list
    Pump,           // every queued message
    PumpSome,       // a: how many messages
    Query,          // a: component
    SetPowerOff,    // a: component, b: delay
    SetHandler,     // a: component and callback kind, b: what the handler does
    Create,         // a: component
    Dispose,        // a: component, with whatever is still queued
    ClearCallbacks, // a: component: the manager gets null callbacks
    Fault,          // a: the n-th library call from now fails, b: with which code
    kCount
};

struct SStep {
    EAction m_action;
    std::uint8_t m_a;
    std::uint8_t m_b;
};

std::string Describe(const SStep& step);
std::string Describe(const std::vector<SStep>& steps);

// A reproducible sequence; Fault steps only when withFaults.
std::vector<SStep> Generate(std::uint64_t seed, std::size_t length, bool withFaults);
// Three bytes a step; a trailing part is ignored.
std::vector<SStep> Decode(const std::uint8_t* data, std::size_t size);

// Figures of one run, added up over many.
struct SFigures {
    std::uint64_t m_steps = 0;
    std::uint64_t m_libraryEvents = 0;
    std::uint64_t m_callbacks = 0;
    std::uint64_t m_checks = 0;
    std::uint64_t m_faultsStruck = 0;
    // Pens whose announcement was still queued when they changed state: the
    // library posts the change to registrations only, so the component keeps
    // the state the announcement carried.
    std::uint64_t m_staleAnnouncements = 0;
    // Disposals from a handler held back while a new pen of the same
    // component was being dispatched under library faults.
    std::uint64_t m_disposalsDeferred = 0;
    void Add(const SFigures& other);
};

// Runs steps on a fresh simulated library, checks the invariants after each
// step and after the final teardown, and leaves the library reset. Returns an
// empty string, or the first violation with the step where it showed.
// Where a Fault step is present only the invariants that hold under library
// failures are checked (no crash, no call on a closed handle, no handler of a
// component that has gone, nothing left open but what a refused close left).
std::string Run(const std::vector<SStep>& steps, SFigures* pFigures = nullptr);

// The shortest failing sequence found by trying shorter prefixes and then
// dropping single steps; steps must fail.
std::vector<SStep> Shrink(std::vector<SStep> steps);

} // namespace storm
