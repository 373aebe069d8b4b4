// The pen's status values and settings: each one library call with the pen
// handle, values converted only between the library's widths and ours.
#include <cstdint>

#include "Qelcore.h"
#include "qel/CException.h"
#include "qel/CPen.h"

namespace qel {

namespace {

// One out-value of the library's width, starting at 0 so that a call that
// succeeds without writing it yields 0.
template <typename T, typename Function>
T Get(void* hPen, Function function) {
    T value = 0;
    Check(function(hPen, &value));
    return value;
}

template <typename Function>
bool GetYesNo(void* hPen, Function function) {
    return Get<std::int32_t>(hPen, function) != 0;
}

std::int32_t AsInt(bool on) { return on ? 1 : 0; }

// The library knows LEDs, colours and charger kinds as bytes.
std::uint8_t AsByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Records: the library writes their fields one by one and may have written
// some when it fails. They are read into locals and the record is made from
// them only after success. A record filled in place would be the returned
// object itself, and the compiler may build that in the caller's variable
// (`record = pen.Get()`), which a failure would leave half overwritten.
template <typename Function>
CPen::CRange GetRange(void* hPen, Function function) {
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    Check(function(hPen, &min, &max));
    return CPen::CRange{min, max};
}

} // namespace

std::uint32_t CPen::TotalMemory() const { return Get<std::uint32_t>(*this, QEL_PenGetTotalMemory); }

std::uint32_t CPen::TotalDataMemory() const { return Get<std::uint32_t>(*this, QEL_PenGetTotalDataMemory); }

std::uint16_t CPen::FWVersion() const { return Get<std::uint16_t>(*this, QEL_PenGetFWVersion); }

std::uint16_t CPen::PWAVersion() const { return Get<std::uint16_t>(*this, QEL_PenGetPWAVersion); }

CPen::CRange CPen::BatteryRange() const { return GetRange(*this, QEL_PenGetBatteryRange); }

CPen::CRange CPen::PressureRange() const { return GetRange(*this, QEL_PenGetPressureRange); }

std::uint32_t CPen::StrokesMemoryUsed() const { return Get<std::uint32_t>(*this, QEL_PenGetUsedStrokesMemory); }

std::uint32_t CPen::StrokesMemoryFree() const { return Get<std::uint32_t>(*this, QEL_PenGetFreeStrokesMemory); }

std::uint16_t CPen::BatteryLevel() const { return Get<std::uint16_t>(*this, QEL_PenGetBatteryLevel); }

std::uint8_t CPen::BatteryRemainingCapacity() const {
    return Get<std::uint8_t>(*this, QEL_PenGetBatteryRemainingCapacity);
}

bool CPen::IsBatteryChargerDetected() const { return GetYesNo(*this, QEL_PenGetBatteryChargerDetected); }

CPen::EBatteryCharger CPen::BatteryChargerType() const {
    return static_cast<EBatteryCharger>(Get<std::uint8_t>(*this, QEL_PenGetBatteryChargerType));
}

bool CPen::IsBatteryRecharging() const { return GetYesNo(*this, QEL_PenGetBatteryRecharging); }

std::uint32_t CPen::PropertiesMemoryUsed() const { return Get<std::uint32_t>(*this, QEL_PenGetPropertiesMemoryUsed); }

void CPen::SetVibratingSystem(bool on) const { Check(QEL_PenSetVibratingSystem(*this, AsInt(on))); }

bool CPen::IsVibratingSystemOn() const { return GetYesNo(*this, QEL_PenGetVibratingSystem); }

void CPen::SetAutoPowerOffDelay(std::uint16_t time) const { Check(QEL_PenSetAutoPowerOffDelay(*this, time)); }

std::uint16_t CPen::AutoPowerOffDelay() const { return Get<std::uint16_t>(*this, QEL_PenGetAutoPowerOffDelay); }

std::uint64_t CPen::DateTime() const { return Get<std::uint64_t>(*this, QEL_PenGetDateTime); }

void CPen::SetTestMode(bool on) const { Check(QEL_PenSetTestMode(*this, AsInt(on))); }

bool CPen::IsInTestMode() const { return GetYesNo(*this, QEL_PenGetTestMode); }

void CPen::SetVibratorState(bool on) const { Check(QEL_PenSetVibratorState(*this, AsInt(on))); }

bool CPen::IsVibrating() const { return GetYesNo(*this, QEL_PenGetVibratorState); }

void CPen::SetLedColor(ELed led, ELedColor color) const {
    Check(QEL_PenSetLedColor(*this, AsByte(led), AsByte(color)));
}

CPen::ELedColor CPen::LedColor(ELed led) const {
    std::uint8_t color = 0;
    Check(QEL_PenGetLedColor(*this, AsByte(led), &color));
    return static_cast<ELedColor>(color);
}

std::uint8_t CPen::PressureThreshold() const { return Get<std::uint8_t>(*this, QEL_PenGetPressureThreshold); }

std::uint8_t CPen::Temperature() const { return Get<std::uint8_t>(*this, QEL_PenGetTemperature); }

void CPen::TipState(bool bWritingDown) const { Check(QEL_PenSetTipState(*this, AsInt(bWritingDown))); }

CPen::CPositioning CPen::PositioningStatistics() const {
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
    std::uint32_t value4 = 0;
    Check(QEL_PenGetPositioningStatistics(*this, &value1, &value2, &value3, &value4));
    return CPositioning{value1, value2, value3, value4};
}

CPen::CTestStatus CPen::ManufTestStatus() const {
    std::uint8_t testStatus = 0;
    std::int32_t flag = 0;
    Check(QEL_PenGetManufTestStatus(*this, &testStatus, &flag));
    return CTestStatus{testStatus, flag != 0};
}

} // namespace qel
