// The pen's status getters and settings: the library function each one
// reaches, the widths on the way, and what a failing call leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PenTestSupport.h"
#include "qel/CException.h"

namespace pentest {
namespace {

using qel::CPen;
using PenStatusTest = PenTest;

constexpr std::uint64_t kMinusOne32 = 0xFFFFFFFFu; // a signed 32-bit -1 as the library stores it

// A getter of one value: the library's value in, what the getter returns.
struct SGetterCase {
    // The function name is what the failure tests pass to QelSim_FailNext, while m_value names the
    // stored value that the simulator hands out. They are separate because one function can serve
    // several values: QEL_PenGetLedColor reads LedColor7 for LED 7.
    const char* m_function;
    const char* m_value;
    std::uint64_t m_library;
    std::uint64_t m_expected;
    // A lambda without captures converts to this plain function pointer, so getters with different
    // return types fit in one table.
    std::uint64_t (*m_get)(const CPen&);
};

// Brings every return type to 64 bits for a single comparison, and makes a wrong sign visible. If
// a getter returned 200 as a signed byte, it would be -56 and widen to a huge number instead of
// 200. A bool becomes 0 or 1.
template <typename T>
std::uint64_t Widen(T value) {
    return static_cast<std::uint64_t>(value);
}

// Many values have the top bit of their width set, so that narrowing or a signed type on the way
// would change them. DateTime needs all 64 bits, and the VibratorState value 0x00010000 would read
// as false if it were cut to 16 bits. Only the yes/no rows and none of the plain values may return
// something other than what the library holds, such as 5 becoming 1.
const SGetterCase kGetters[] = {
    {"QEL_PenGetTotalMemory", "TotalMemory", 0xFFFFFFFFu, 0xFFFFFFFFu,
     [](const CPen& p) { return Widen(p.TotalMemory()); }},
    {"QEL_PenGetTotalDataMemory", "TotalDataMemory", 0x80000001u, 0x80000001u,
     [](const CPen& p) { return Widen(p.TotalDataMemory()); }},
    {"QEL_PenGetFWVersion", "FWVersion", 0xFFFF, 0xFFFF, [](const CPen& p) { return Widen(p.FWVersion()); }},
    {"QEL_PenGetPWAVersion", "PWAVersion", 0x8203, 0x8203, [](const CPen& p) { return Widen(p.PWAVersion()); }},
    {"QEL_PenGetUsedStrokesMemory", "UsedStrokesMemory", 123456789, 123456789,
     [](const CPen& p) { return Widen(p.StrokesMemoryUsed()); }},
    {"QEL_PenGetFreeStrokesMemory", "FreeStrokesMemory", 0xFFFFFFFEu, 0xFFFFFFFEu,
     [](const CPen& p) { return Widen(p.StrokesMemoryFree()); }},
    {"QEL_PenGetBatteryLevel", "BatteryLevel", 65535, 65535, [](const CPen& p) { return Widen(p.BatteryLevel()); }},
    {"QEL_PenGetBatteryRemainingCapacity", "BatteryRemainingCapacity", 255, 255,
     [](const CPen& p) { return Widen(p.BatteryRemainingCapacity()); }},
    {"QEL_PenGetBatteryChargerType", "BatteryChargerType", 200, 200,
     [](const CPen& p) { return Widen(static_cast<int>(p.BatteryChargerType())); }},
    {"QEL_PenGetPropertiesMemoryUsed", "PropertiesMemoryUsed", 0x7FFFFFFFu, 0x7FFFFFFFu,
     [](const CPen& p) { return Widen(p.PropertiesMemoryUsed()); }},
    {"QEL_PenGetAutoPowerOffDelay", "AutoPowerOffDelay", 65535, 65535,
     [](const CPen& p) { return Widen(p.AutoPowerOffDelay()); }},
    {"QEL_PenGetDateTime", "DateTime", 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull,
     [](const CPen& p) { return p.DateTime(); }},
    {"QEL_PenGetPressureThreshold", "PressureThreshold", 250, 250,
     [](const CPen& p) { return Widen(p.PressureThreshold()); }},
    {"QEL_PenGetTemperature", "Temperature", 200, 200, [](const CPen& p) { return Widen(p.Temperature()); }},
    {"QEL_PenGetLedColor", "LedColor7", 200, 200,
     [](const CPen& p) { return Widen(static_cast<int>(p.LedColor(static_cast<CPen::ELed>(7)))); }},
    // The LED travels as its low byte: 263 asks for LED 7.
    {"QEL_PenGetLedColor", "LedColor7", 9, 9,
     [](const CPen& p) { return Widen(static_cast<int>(p.LedColor(static_cast<CPen::ELed>(263)))); }},
    // Yes/no getters: any non-zero value is true, negative ones included.
    {"QEL_PenGetBatteryChargerDetected", "BatteryChargerDetected", 2, 1,
     [](const CPen& p) { return Widen(p.IsBatteryChargerDetected()); }},
    {"QEL_PenGetBatteryChargerDetected", "BatteryChargerDetected", kMinusOne32, 1,
     [](const CPen& p) { return Widen(p.IsBatteryChargerDetected()); }},
    {"QEL_PenGetBatteryRecharging", "BatteryRecharging", 0x80000000u, 1,
     [](const CPen& p) { return Widen(p.IsBatteryRecharging()); }},
    {"QEL_PenGetBatteryRecharging", "BatteryRecharging", 0, 0,
     [](const CPen& p) { return Widen(p.IsBatteryRecharging()); }},
    {"QEL_PenGetVibratingSystem", "VibratingSystem", kMinusOne32, 1,
     [](const CPen& p) { return Widen(p.IsVibratingSystemOn()); }},
    {"QEL_PenGetVibratingSystem", "VibratingSystem", 0, 0,
     [](const CPen& p) { return Widen(p.IsVibratingSystemOn()); }},
    {"QEL_PenGetTestMode", "TestMode", 5, 1, [](const CPen& p) { return Widen(p.IsInTestMode()); }},
    {"QEL_PenGetTestMode", "TestMode", 0, 0, [](const CPen& p) { return Widen(p.IsInTestMode()); }},
    {"QEL_PenGetVibratorState", "VibratorState", 0x00010000u, 1, [](const CPen& p) { return Widen(p.IsVibrating()); }},
    {"QEL_PenGetVibratorState", "VibratorState", 0, 0, [](const CPen& p) { return Widen(p.IsVibrating()); }},
};

TEST_F(PenStatusTest, GettersReturnTheLibraryValueAtTheirWidth) {
    auto pPen = MakePen();
    for (const SGetterCase& c : kGetters) {
        // Names the row in a failure message; the loop itself would not tell which getter was
        // wrong.
        SCOPED_TRACE(c.m_value);
        // Set anew for each row, because several rows share a stored value, such as
        // BatteryRecharging with 0x80000000 and then 0.
        ASSERT_EQ(QelSim_SetPenValue(kPenId, c.m_value, c.m_library), QEL_OK);
        EXPECT_EQ(c.m_get(*pPen), c.m_expected);
    }
}

TEST_F(PenStatusTest, GettersStartFromZeroWhenTheLibrarySucceedsWithoutWriting) {
    auto pPen = MakePen();
    for (const SGetterCase& c : kGetters) {
        SCOPED_TRACE(c.m_value);
        // The stored value is non-zero, so a getter that returns 0 cannot have taken it from the
        // library.
        ASSERT_EQ(QelSim_SetPenValue(kPenId, c.m_value, kMinusOne32), QEL_OK);
        // A positive result is success too.
        ASSERT_EQ(QelSim_FailNext(c.m_function, 7, 1), QEL_OK);
        // Here m_expected plays no part: when the call writes nothing, numbers, colours and yes/no
        // values must all come out as 0 or false.
        EXPECT_EQ(c.m_get(*pPen), 0u);
    }
}

TEST_F(PenStatusTest, GettersRaiseTheLibraryErrorAndLeaveThePenUnchanged) {
    auto pPen = MakePen();
    // Kept to show after the loop that no failed getter replaced the identifier handle.
    void* const hId = pPen->Id();
    for (const SGetterCase& c : kGetters) {
        SCOPED_TRACE(c.m_function);
        ASSERT_EQ(QelSim_FailNext(c.m_function, QEL_E_NOT_CONNECTED, 1), QEL_OK);
        try {
            c.m_get(*pPen);
            // ADD_FAILURE is not fatal, so the remaining getters are still tried after one that
            // did not throw. The explicit try block is there because the code inside the exception
            // is checked as well.
            ADD_FAILURE() << "no exception";
        } catch (const qel::CException& e) {
            EXPECT_EQ(e.Code(), QEL_E_NOT_CONNECTED);
        }
    }
    // Even QEL_E_NOT_CONNECTED from a getter does not touch the pen's own connection state.
    EXPECT_TRUE(pPen->Connected());
    EXPECT_EQ(static_cast<void*>(pPen->Id()), hId);
    EXPECT_EQ(pPen->Name(), "Pen A");
}

TEST_F(PenStatusTest, RangesAndStatisticsAreFilledInFieldOrder) {
    auto pPen = MakePen();
    // Within each record the values differ, so a swapped minimum and maximum or two statistics in
    // the wrong order would show. The values 65535 and 0x8000 would turn negative in a signed
    // 16-bit field.
    const struct {
        const char* m_name;
        std::uint64_t m_value;
    } values[] = {{"BatteryRangeMin", 3300},     {"BatteryRangeMax", 65535},
                  {"PressureRangeMin", 7},       {"PressureRangeMax", 0x8000},
                  {"PositioningStatistics1", 1}, {"PositioningStatistics2", 2},
                  {"PositioningStatistics3", 3}, {"PositioningStatistics4", 0xFFFFFFFFu}};
    for (const auto& v : values) {
        ASSERT_EQ(QelSim_SetPenValue(kPenId, v.m_name, v.m_value), QEL_OK);
    }
    // The getters return whole records by value, so both ends of a range come from one library
    // call.
    const CPen::CRange battery = pPen->BatteryRange();
    EXPECT_EQ(battery.m_min, 3300);
    EXPECT_EQ(battery.m_max, 65535);
    const CPen::CRange pressure = pPen->PressureRange();
    EXPECT_EQ(pressure.m_min, 7);
    EXPECT_EQ(pressure.m_max, 0x8000);
    const CPen::CPositioning positioning = pPen->PositioningStatistics();
    EXPECT_EQ(positioning.m_value1, 1u);
    EXPECT_EQ(positioning.m_value2, 2u);
    EXPECT_EQ(positioning.m_value3, 3u);
    EXPECT_EQ(positioning.m_value4, 0xFFFFFFFFu);
}

TEST_F(PenStatusTest, ManufTestStatusKeepsTheStatusAndTurnsAnyNonZeroFlagTrue) {
    auto pPen = MakePen();
    const struct {
        std::uint64_t m_flag;
        bool m_expected;
    } cases[] = {{5, true}, {kMinusOne32, true}, {1, true}, {0, false}};
    // Set once, outside the loop: the status has to come back the same whatever the flag next to
    // it holds. As a signed byte 0xAB would read as -85 and not match.
    ASSERT_EQ(QelSim_SetPenValue(kPenId, "ManufTestStatus", 0xAB), QEL_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_flag);
        // The rows go from 5 through -1 and 1 to 0, so the true results cannot come from a
        // comparison with 1 alone.
        ASSERT_EQ(QelSim_SetPenValue(kPenId, "ManufTestFlag", c.m_flag), QEL_OK);
        const CPen::CTestStatus status = pPen->ManufTestStatus();
        EXPECT_EQ(status.m_status, 0xAB);
        EXPECT_EQ(status.m_flag, c.m_expected);
    }
    ASSERT_EQ(QelSim_FailNext("QEL_PenGetManufTestStatus", 1, 1), QEL_OK);
    EXPECT_FALSE(pPen->ManufTestStatus().m_flag) << "an unwritten flag starts at 0";
}

TEST_F(PenStatusTest, FailingRecordGettersLeaveTheCallersRecord) {
    auto pPen = MakePen();
    // The starting numbers are neither 0 nor equal to each other, so a cleared or partly written
    // record would be noticed.
    CPen::CRange range{11, 22};
    ASSERT_EQ(QelSim_FailNext("QEL_PenGetBatteryRange", QEL_E_DEVICE, 1), QEL_OK);
    // The exception leaves the getter before the assignment takes place, so the caller keeps the
    // old record whole. The same pattern is repeated for the other two record types.
    EXPECT_THROW(range = pPen->BatteryRange(), qel::CException);
    EXPECT_EQ(range.m_min, 11);
    EXPECT_EQ(range.m_max, 22);
    CPen::CPositioning positioning{1, 2, 3, 4};
    ASSERT_EQ(QelSim_FailNext("QEL_PenGetPositioningStatistics", QEL_E_DEVICE, 1), QEL_OK);
    EXPECT_THROW(positioning = pPen->PositioningStatistics(), qel::CException);
    EXPECT_EQ(positioning.m_value1, 1u);
    EXPECT_EQ(positioning.m_value2, 2u);
    EXPECT_EQ(positioning.m_value3, 3u);
    EXPECT_EQ(positioning.m_value4, 4u);
    CPen::CTestStatus status{9, true};
    ASSERT_EQ(QelSim_FailNext("QEL_PenGetManufTestStatus", QEL_E_DEVICE, 1), QEL_OK);
    EXPECT_THROW(status = pPen->ManufTestStatus(), qel::CException);
    EXPECT_EQ(status.m_status, 9);
    EXPECT_TRUE(status.m_flag);
}

// A setter: the value the library sees, starting from a different one.
struct SSetterCase {
    // As with the getters, the function to fail and the stored value to look at are named apart:
    // QEL_PenSetLedColor writes LedColor1 or LedColor200, depending on the LED.
    const char* m_function;
    const char* m_value;
    // In each row this differs from m_expected; otherwise a setter that did nothing would pass.
    std::uint64_t m_before;
    std::uint64_t m_expected;
    // The setters are called on a const pen: the setting they change is kept by the library.
    void (*m_set)(const CPen&);
};

// The yes/no rows start from 7, which is neither 1 nor 0, so writing true and writing false are
// both visible. The delay rows use the two ends of the 16-bit range, 0 and 65535. In the last row
// LED 200 and colour 255 already fit in a byte and must pass unchanged.
const SSetterCase kSetters[] = {
    // bool travels as the 32-bit 1 or 0.
    {"QEL_PenSetVibratingSystem", "VibratingSystem", 7, 1, [](const CPen& p) { p.SetVibratingSystem(true); }},
    {"QEL_PenSetVibratingSystem", "VibratingSystem", 7, 0, [](const CPen& p) { p.SetVibratingSystem(false); }},
    {"QEL_PenSetTestMode", "TestMode", 7, 1, [](const CPen& p) { p.SetTestMode(true); }},
    {"QEL_PenSetTestMode", "TestMode", 7, 0, [](const CPen& p) { p.SetTestMode(false); }},
    {"QEL_PenSetVibratorState", "VibratorState", 7, 1, [](const CPen& p) { p.SetVibratorState(true); }},
    {"QEL_PenSetVibratorState", "VibratorState", 7, 0, [](const CPen& p) { p.SetVibratorState(false); }},
    {"QEL_PenSetTipState", "TipState", 7, 1, [](const CPen& p) { p.TipState(true); }},
    {"QEL_PenSetTipState", "TipState", 7, 0, [](const CPen& p) { p.TipState(false); }},
    {"QEL_PenSetAutoPowerOffDelay", "AutoPowerOffDelay", 1, 65535,
     [](const CPen& p) { p.SetAutoPowerOffDelay(65535); }},
    {"QEL_PenSetAutoPowerOffDelay", "AutoPowerOffDelay", 1, 0, [](const CPen& p) { p.SetAutoPowerOffDelay(0); }},
    // Enumerations travel as their low byte: LED 257 is LED 1, colour 258 is 2.
    {"QEL_PenSetLedColor", "LedColor1", 0, 2,
     [](const CPen& p) { p.SetLedColor(static_cast<CPen::ELed>(257), static_cast<CPen::ELedColor>(258)); }},
    {"QEL_PenSetLedColor", "LedColor200", 0, 255,
     [](const CPen& p) { p.SetLedColor(static_cast<CPen::ELed>(200), static_cast<CPen::ELedColor>(255)); }},
};

TEST_F(PenStatusTest, SettersPassTheValueAtTheLibraryWidth) {
    auto pPen = MakePen();
    for (const SSetterCase& c : kSetters) {
        SCOPED_TRACE(c.m_function);
        ASSERT_EQ(QelSim_SetPenValue(kPenId, c.m_value, c.m_before), QEL_OK);
        c.m_set(*pPen);
        std::uint64_t seen = 0;
        // Read from the simulator and not through the pen's own getter, so that matching mistakes
        // in a setter and its getter cannot cancel out. The ASSERT keeps the initial 0 of seen
        // from being taken for a stored value.
        ASSERT_EQ(QelSim_GetPenValue(kPenId, c.m_value, &seen), QEL_OK);
        EXPECT_EQ(seen, c.m_expected);
    }
}

TEST_F(PenStatusTest, FailingSettersRaiseAndChangeNothing) {
    auto pPen = MakePen();
    for (const SSetterCase& c : kSetters) {
        SCOPED_TRACE(c.m_function);
        // The start value is restored for each row, since neighbouring rows use the same setting.
        ASSERT_EQ(QelSim_SetPenValue(kPenId, c.m_value, c.m_before), QEL_OK);
        // The failure applies to one call only, so it has to be armed again in each pass and is
        // used up by the setter below.
        ASSERT_EQ(QelSim_FailNext(c.m_function, QEL_E_DEVICE, 1), QEL_OK);
        try {
            c.m_set(*pPen);
            ADD_FAILURE() << "no exception";
        } catch (const qel::CException& e) {
            EXPECT_EQ(e.Code(), QEL_E_DEVICE);
        }
        std::uint64_t seen = 0;
        ASSERT_EQ(QelSim_GetPenValue(kPenId, c.m_value, &seen), QEL_OK);
        // The library's value must still be the one from before the call: a refused setting is
        // raised as an error and not applied in part.
        EXPECT_EQ(seen, c.m_before);
    }
}

TEST_F(PenStatusTest, SettingsReadBackThroughTheirGetters) {
    auto pPen = MakePen();
    // The value 1200 does not fit in a byte, where it would be cut to 176, so the round trip needs
    // the wider type in both directions.
    pPen->SetAutoPowerOffDelay(1200);
    EXPECT_EQ(pPen->AutoPowerOffDelay(), 1200);
    // Unlike the tables, which cast plain numbers, this uses the named enumerators. It shows that
    // the colour read back compares equal to the one that was set.
    pPen->SetLedColor(CPen::LedStatus, CPen::LedColorGreen);
    EXPECT_EQ(pPen->LedColor(CPen::LedStatus), CPen::LedColorGreen);
    pPen->SetVibratingSystem(false);
    EXPECT_FALSE(pPen->IsVibratingSystemOn());
}

} // namespace
} // namespace pentest
