#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Storm.h"
#include "storm/Component.h"
#include "storm/Faults.h"
#include "storm/Model.h"

namespace storm {

// Compares what the components and the library show (queries, callbacks, the
// library's handle counters) with the model, and keeps the first violation
// with the step where it showed. Once a library fault is armed, only what
// holds in spite of it is checked: no call on a closed handle, no handler of
// a component that has gone, nothing left open but what a struck fault left.
class CChecker {
public:
    CChecker(bool withFaults, const CModel& model, const CFaults& faults, SFigures& figures)
        : m_withFaults(withFaults), m_rModel(model), m_rFaults(faults), m_rFigures(figures) {}

    void AtStep(std::size_t step) { m_step = step; }
    bool Passing() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }

    // A failure raised by the component, which a library fault may explain.
    void FailUnlessFaulted(const std::string& what);
    // An operation on a component's first connected pen raised code: a pen
    // that has left refuses its operations until the component hears of it,
    // which it has once nothing is queued.
    void OperationRaised(const std::string& operation, std::int32_t code, bool quiet);
    // No fault armed and nothing queued: the components must agree with the model.
    bool Quiet() const;

    // Whether a callback of the slot's component may run: only while it is
    // live or being torn down; one that runs otherwise is a violation.
    bool CallbackMayRun(std::size_t slot, bool tearingDown);
    void ExpectNoConnectedPens(std::uint32_t connected);
    void ExpectInLibrary(std::uint64_t firstPen);
    void ExpectPowerOffDelay(std::uint64_t pen, std::uint16_t delay);

    // After every step.
    void CheckAlways();
    // One component's view against the model.
    void CheckView(std::size_t slot, const SComponent& component);
    // Once every queued message is dispatched, in a run without faults.
    void CheckQuiescent(const std::array<SComponent, kSlots>& components);
    // After the final teardown.
    void Finish();

private:
    void Fail(const std::string& what);
    template <typename T>
    void Expect(bool condition, const char* what, T actual, T expected);
    void ExpectEqual(std::uint64_t actual, std::uint64_t expected, const char* what);

    bool m_withFaults;
    const CModel& m_rModel;
    const CFaults& m_rFaults;
    SFigures& m_rFigures;
    std::size_t m_step = 0;
    std::string m_failure;
};

} // namespace storm
