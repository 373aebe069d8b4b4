#pragma once

#include <cstdint>
#include <string>

#include "qel/CId.h"
#include "qel/CImage.h"
#include "qel/IEventSink.h"

namespace qel {

class CBuffer;
class CEvent;
class CEventNotifier;
class CRequest;

// One pen that the library reports. Owns the pen handle, receives the pen's
// events as a sink and turns each into a call of a virtual handler; the
// device operations are const one-call wrappers of the library that change
// nothing in the object. Abstract: a subclass supplies the handlers.
class CPen : public IEventSink {
public:
    // A value range as the library reports it: first out-value, then second.
    struct CRange {
        std::uint16_t m_min;
        std::uint16_t m_max;
    };

    struct CPositioning {
        std::uint32_t m_value1;
        std::uint32_t m_value2;
        std::uint32_t m_value3;
        std::uint32_t m_value4;
    };

    struct CTestStatus {
        std::uint8_t m_status;
        bool m_flag;
    };

    // The library knows these as bytes: values travel as their low 8 bits,
    // and any byte received (0 to 255) comes back as the value of that number.
    enum EBatteryCharger : int {
        BatteryChargerNone = 0,
        BatteryChargerUsb = 1,
        BatteryChargerCradle = 2,
        BatteryChargerWall = 3
    };

    enum ELed : int { LedPower = 0, LedBattery = 1, LedStatus = 2 };

    enum ELedColor : int { LedColorOff = 0, LedColorRed = 1, LedColorGreen = 2, LedColorOrange = 3 };

    // Takes over hPen (the caller must not close it, also when this fails),
    // registers with notifier, reads the identifier and the name. A failure
    // after the registration unregisters at once, so that events already
    // queued for the pen are released by CPen::Cleanup and reach no handler.
    CPen(void* hPen, std::uint32_t connection, CEventNotifier& notifier);
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;
    // Unregisters first, then QEL_PenClose (result ignored), then the
    // identifier and the pen handle are closed.
    ~CPen() noexcept(false) override;

    const CId& Id() const { return m_id; }
    bool Connected() const { return m_connection != 0; }
    // The name as the library last filled it, at its reported length.
    const std::string& Name() const { return m_name; }

    // A new identifier handle for hPen, owned by the caller.
    static void* PenId(void* hPen);
    // Reads the name into m_name at exactly the length the library reports.
    void InitData();
    // A fresh identifier replaces the held one (closed first), then InitData.
    void UpdateData();

    void OnEvent(const CEvent& event) override;
    // Closes the buffer of a discarded raw-data event; raises nothing.
    void Cleanup(const CEvent& event) override;

    // Status and settings.
    std::uint32_t TotalMemory() const;
    std::uint32_t TotalDataMemory() const;
    std::uint16_t FWVersion() const;
    std::uint16_t PWAVersion() const;
    CRange BatteryRange() const;
    CRange PressureRange() const;
    std::uint32_t StrokesMemoryUsed() const;
    std::uint32_t StrokesMemoryFree() const;
    std::uint16_t BatteryLevel() const;
    std::uint8_t BatteryRemainingCapacity() const;
    bool IsBatteryChargerDetected() const;
    EBatteryCharger BatteryChargerType() const;
    bool IsBatteryRecharging() const;
    std::uint32_t PropertiesMemoryUsed() const;
    void SetVibratingSystem(bool on) const;
    bool IsVibratingSystemOn() const;
    void SetAutoPowerOffDelay(std::uint16_t time) const;
    std::uint16_t AutoPowerOffDelay() const;
    std::uint64_t DateTime() const;
    void SetTestMode(bool on) const;
    bool IsInTestMode() const;
    void SetVibratorState(bool on) const;
    bool IsVibrating() const;
    void SetLedColor(ELed led, ELedColor color) const;
    ELedColor LedColor(ELed led) const;
    std::uint8_t PressureThreshold() const;
    std::uint8_t Temperature() const;
    // Sets the tip state (writing down when true); reads nothing.
    void TipState(bool bWritingDown) const;
    CPositioning PositioningStatistics() const;
    CTestStatus ManufTestStatus() const;

    // Data transfer and maintenance. Buffers and requests stay the caller's.
    void Reset() const;
    void Synchronize() const;
    void ClearMemory() const;
    void Write(const CBuffer& buffer) const;
    void Request(const CRequest& request) const;
    void DfuDetach() const;
    void DfuDownload(const CBuffer& data, std::uint32_t address) const;
    void DfuAbort() const;
    void SetProductionTestFW(std::uint16_t key) const;
    void EraseProductionTestFW(std::uint16_t key) const;
    CImage GetImage(std::uint16_t offset, std::uint16_t size) const;

protected:
    // For a subclass that learns the pen's state from the library rather than
    // from an event; no handler is called.
    void SetConnection(std::uint32_t connection) { m_connection = connection; }

    // m_connection is already 0.
    virtual void OnDisconnect() = 0;
    // m_connection holds the new type; identifier and name were read again.
    virtual void OnReconnect() = 0;
    // The handler takes hBuffer over and must close it (e.g. in a CBuffer).
    virtual void OnRawData(void* hBuffer, bool eof) = 0;
    virtual void OnWriteAk(std::uint32_t bufferId, std::uint32_t bytes) = 0;
    virtual void OnError(std::uint32_t error) = 0;
    // Every other pen event, its values unchanged; does nothing here.
    virtual void OnEvent(std::uint32_t event, std::uint32_t param1, std::uint32_t param2);

private:
    // The first identifier, taken while constructing; unregisters on failure.
    CId FirstId();

    CId m_id;
    std::string m_name;
    std::uint32_t m_connection;
};

} // namespace qel
