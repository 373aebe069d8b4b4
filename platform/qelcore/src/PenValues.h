#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "PenAccessors.h"

namespace qelsim {

// The state of a simulated pen, one entry per value that a getter reads, a
// setter writes or a command records: those that the functions written by
// hand reach, then those of the pen-accessor rows. The names are those of the
// control API (QelSim_SetPenValue / QelSim_GetPenValue); the LEDs live apart.
#define QELSIM_PEN_VALUES(X)                                                                                           \
    X(Connection, 32, 0)                                                                                               \
    X(PositioningStatistics1, 32, 1000)                                                                                \
    X(PositioningStatistics2, 32, 998)                                                                                 \
    X(PositioningStatistics3, 32, 2)                                                                                   \
    X(PositioningStatistics4, 32, 0)                                                                                   \
    X(ClearMemoryCount, 32, 0)                                                                                         \
    X(WriteCount, 32, 0)                                                                                               \
    X(LastWriteBufferId, 32, 0)                                                                                        \
    X(LastWriteSize, 32, 0)                                                                                            \
    X(LastWriteHash, 32, 0)                                                                                            \
    X(WriteAckHeld, 32, 0)                                                                                             \
    X(WriteAckShortfall, 32, 0)                                                                                        \
    X(RequestCount, 32, 0)                                                                                             \
    X(LastRequestSize, 16, 0)                                                                                          \
    X(DfuDetached, 32, 0)                                                                                              \
    X(DfuDownloadCount, 32, 0)                                                                                         \
    X(DfuLastAddress, 32, 0)                                                                                           \
    X(DfuLastSize, 32, 0)                                                                                              \
    X(DfuBytes, 32, 0)                                                                                                 \
    X(ProductionTestFW, 32, 0)                                                                                         \
    X(LastProductionKey, 16, 0)                                                                                        \
    X(LastImageOffset, 16, 0)                                                                                          \
    X(LastImageSize, 16, 0)                                                                                            \
    QELSIM_PEN_ACCESSOR_VALUES(X)

// The enumerators take their numbers from the order of the rows: Connection is 0, TotalMemory 1,
// and so on. They serve as array indexes both in the information table and in CPenObject, so none
// may be given an explicit number. Count comes last and thus equals the number of rows; it sizes
// those arrays and is not itself a value. Inserting a row renumbers the ones after it, which is
// harmless to code that uses the names but not to code that keeps the bare numbers.
enum class EPenValue : int {
#define QELSIM_PEN_ENUMERATOR(name, bits, initial) name,
    QELSIM_PEN_VALUES(QELSIM_PEN_ENUMERATOR)
#undef QELSIM_PEN_ENUMERATOR
        Count
};

// The one production-test key the simulated pens accept.
inline constexpr std::uint16_t kProductionTestKey = 0x5A5A;

// A value name resolved: either one of the table or one LED ("LedColor<n>").
struct SPenValueName {
    // Tells the two kinds of result apart and has to be tested before m_led is read. It is set for
    // a row of the table and empty for an LED: "Temperature" gives EPenValue::Temperature here,
    // whereas "LedColor7" leaves this empty and puts 7 in m_led.
    std::optional<EPenValue> m_value;
    // Has a meaning only while m_value is empty; for a table entry it is 0, which must not be
    // taken for LED 0. Its eight bits cover exactly the 256 LED slots of CPenObject, so a number
    // that was parsed can index them without a further check.
    std::uint8_t m_led = 0;
};

std::optional<SPenValueName> PenValueByName(const char* name);
unsigned PenValueBits(EPenValue value);
// Every value as a new pen has it, in the order of EPenValue.
using PenValueArray = std::array<std::uint64_t, static_cast<std::size_t>(EPenValue::Count)>;
const PenValueArray& PenValuesInitial();
// The value cut to the width of the entry.
std::uint64_t CutToWidth(EPenValue value, std::uint64_t raw);

} // namespace qelsim
