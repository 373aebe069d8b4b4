#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qelsim {

// The state of a simulated pen, one entry per value that a getter reads, a
// setter writes or a command records. The names are those of the control API
// (QelSim_SetPenValue / QelSim_GetPenValue); the LEDs live apart.
#define QELSIM_PEN_VALUES(X)                                                                                           \
    X(Connection, 32, 0)                                                                                               \
    X(TotalMemory, 32, 4u * 1024u * 1024u)                                                                             \
    X(TotalDataMemory, 32, 4u * 1024u * 1024u - 65536u)                                                                \
    X(FWVersion, 16, 0x0102u)                                                                                          \
    X(PWAVersion, 16, 0x0100u)                                                                                         \
    X(BatteryRangeMin, 16, 0)                                                                                          \
    X(BatteryRangeMax, 16, 100)                                                                                        \
    X(PressureRangeMin, 16, 0)                                                                                         \
    X(PressureRangeMax, 16, 1023)                                                                                      \
    X(UsedStrokesMemory, 32, 0)                                                                                        \
    X(FreeStrokesMemory, 32, 4u * 1024u * 1024u)                                                                       \
    X(BatteryLevel, 16, 3900)                                                                                          \
    X(BatteryRemainingCapacity, 8, 87)                                                                                 \
    X(BatteryChargerDetected, 32, 0)                                                                                   \
    X(BatteryChargerType, 8, 0)                                                                                        \
    X(BatteryRecharging, 32, 0)                                                                                        \
    X(PropertiesMemoryUsed, 32, 2048)                                                                                  \
    X(VibratingSystem, 32, 1)                                                                                          \
    X(AutoPowerOffDelay, 16, 600)                                                                                      \
    X(DateTime, 64, 0x01DB4F2A6C3E8000ull)                                                                             \
    X(TestMode, 32, 0)                                                                                                 \
    X(VibratorState, 32, 0)                                                                                            \
    X(PressureThreshold, 8, 12)                                                                                        \
    X(Temperature, 8, 25)                                                                                              \
    X(TipState, 32, 0)                                                                                                 \
    X(PositioningStatistics1, 32, 1000)                                                                                \
    X(PositioningStatistics2, 32, 998)                                                                                 \
    X(PositioningStatistics3, 32, 2)                                                                                   \
    X(PositioningStatistics4, 32, 0)                                                                                   \
    X(ManufTestStatus, 8, 0)                                                                                           \
    X(ManufTestFlag, 32, 0)                                                                                            \
    X(ResetCount, 32, 0)                                                                                               \
    X(SynchronizeCount, 32, 0)                                                                                         \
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
    X(LastImageSize, 16, 0)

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
    std::optional<EPenValue> m_value;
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
