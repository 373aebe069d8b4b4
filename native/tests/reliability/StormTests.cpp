// Seeded random sequences of library events and application actions through
// the component's tracking manager, pens and notifier. QEL_STORM_SEQUENCES
// sets how many (default 2000), QEL_STORM_SEED the first seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "QelTest.h"
#include "Storm.h"

namespace {

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

class StormTest : public QelTest {
protected:
    // Runs count sequences from the first seed on; the first failure is
    // shrunk to its shortest form and reported with its seed.
    static void RunSequences(std::uint64_t count, std::size_t length, bool withFaults, const char* label) {
        const std::uint64_t firstSeed = FromEnvironment("QEL_STORM_SEED", 20261222);
        storm::SFigures figures;
        std::uint64_t sequences = 0;
        for (std::uint64_t seed = firstSeed; seed < firstSeed + count; ++seed) {
            const auto steps = storm::Generate(seed, length, withFaults);
            ++sequences;
            const std::string failure = storm::Run(steps, &figures);
            if (!failure.empty()) {
                const auto shortest = storm::Shrink(steps);
                ADD_FAILURE() << label << " seed " << seed << ": " << failure << "\n  shortest failing sequence ("
                              << shortest.size() << " steps): " << storm::Describe(shortest)
                              << "\n  fails with: " << storm::Run(shortest);
                break;
            }
        }
        std::cout << "[ storm    ] " << label << ": " << sequences << " sequences, " << figures.m_steps << " steps, "
                  << figures.m_libraryEvents << " library events, " << figures.m_callbacks << " callbacks, "
                  << figures.m_checks << " invariant checks, " << figures.m_faultsStruck << " library faults struck, "
                  << figures.m_staleAnnouncements << " pens changed while their announcement was queued, "
                  << figures.m_disposalsDeferred << " disposals deferred past a flush\n";
    }
};

TEST_F(StormTest, RandomEventSequencesKeepEveryInvariant) {
    RunSequences(FromEnvironment("QEL_STORM_SEQUENCES", 2000), 40, false, "events and actions");
}

TEST_F(StormTest, RandomSequencesWithLibraryFaultsLeakNothing) {
    RunSequences(FromEnvironment("QEL_STORM_SEQUENCES", 2000) / 2, 40, true, "with library faults");
}

} // namespace
