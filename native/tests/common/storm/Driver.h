#pragma once

#include <cstdint>

#include "Storm.h"
#include "storm/Application.h"
#include "storm/Checker.h"
#include "storm/Faults.h"
#include "storm/Model.h"

namespace storm {

// Applies each step: a library event to the simulated library, an
// application action to the application's components. Tells the model what
// the library accepted; the application tells it the rest.
class CDriver {
public:
    CDriver(CModel& model, CChecker& checker, CFaults& faults, SFigures& figures)
        : m_rModel(model), m_rChecker(checker), m_rFaults(faults), m_rFigures(figures),
          m_application(model, checker, figures) {}

    void Apply(const SStep& step);
    // Every queued message dispatched on a sound library, then every component
    // released: nothing may be left.
    void Finish();

private:
    void AddPen(std::uint64_t id, std::uint32_t connection);
    void PenEvent(const SSimPen* pSimPen, std::uint32_t code, std::uint32_t param1, std::uint32_t param2);
    void ManagerEventPosted();
    void PumpAll();

    CModel& m_rModel;
    CChecker& m_rChecker;
    CFaults& m_rFaults;
    SFigures& m_rFigures;
    CApplication m_application;
};

} // namespace storm
