/*
 * The pen entries of the C ABI, one row each: QelNetNative.h declares them,
 * QelNetNative.cpp defines them and the native ABI tests call every row, all
 * from this list. Plain C: it is included by the C header.
 *
 * Whoever includes it defines every kind of row first; the rows are undefined
 * again at the end, and there is no include guard, so that each use expands
 * the list anew.
 *
 *   QELNET_PEN_GETTER(Name, CType, Member, Function)
 *       int32_t QelNet_<Name>(void* pen, CType* value, int32_t* code)
 *       *value = the pen's Member(), a const member function of qel::CPen
 *       whose result CType holds without narrowing.
 *   QELNET_PEN_SETTER(Name, CType, Member, Function)
 *       int32_t QelNet_<Name>(void* pen, CType value, int32_t* code)
 *       calls the pen's Member(value), whose parameter holds any CType.
 *
 * Function is the one library function that Member calls: the tests check
 * that the entry calls it, fail it, and set or read the value it reads or
 * sets.
 *
 * pen is a pen that QelNet_FirstConnectedPen or QelNet_TrackedPen returned; each call asks the
 * library. The .NET import and proxy of each row are generated from this
 * file's text (Net/QelcoreNet.Generators): one row a line or over several,
 * nothing else but comments and preprocessor lines, and no row left out by
 * a preprocessor condition (a native test compares the text with the rows
 * the compiler expands).
 */
#if !defined(QELNET_PEN_GETTER) || !defined(QELNET_PEN_SETTER)
#error "define every kind of pen entry row before including PenEntries.h"
#endif

QELNET_PEN_GETTER(PenIdNumber, uint64_t, Id, QEL_IdToNum)
QELNET_PEN_GETTER(PenBatteryRemainingCapacity, uint8_t, BatteryRemainingCapacity, QEL_PenGetBatteryRemainingCapacity)
QELNET_PEN_GETTER(PenStrokesMemoryFree, uint32_t, StrokesMemoryFree, QEL_PenGetFreeStrokesMemory)
QELNET_PEN_GETTER(PenStrokesMemoryUsed, uint32_t, StrokesMemoryUsed, QEL_PenGetUsedStrokesMemory)
QELNET_PEN_GETTER(PenAutoPowerOffDelay, uint16_t, AutoPowerOffDelay, QEL_PenGetAutoPowerOffDelay)
QELNET_PEN_SETTER(PenSetAutoPowerOffDelay, uint16_t, SetAutoPowerOffDelay, QEL_PenSetAutoPowerOffDelay)
QELNET_PEN_GETTER(PenTotalMemory, uint32_t, TotalMemory, QEL_PenGetTotalMemory)
QELNET_PEN_GETTER(PenTotalDataMemory, uint32_t, TotalDataMemory, QEL_PenGetTotalDataMemory)
QELNET_PEN_GETTER(PenFirmwareVersion, uint16_t, FWVersion, QEL_PenGetFWVersion)
QELNET_PEN_GETTER(PenPwaVersion, uint16_t, PWAVersion, QEL_PenGetPWAVersion)
QELNET_PEN_GETTER(PenBatteryLevel, uint16_t, BatteryLevel, QEL_PenGetBatteryLevel)
QELNET_PEN_GETTER(PenPropertiesMemoryUsed, uint32_t, PropertiesMemoryUsed, QEL_PenGetPropertiesMemoryUsed)
QELNET_PEN_GETTER(PenPressureThreshold, uint8_t, PressureThreshold, QEL_PenGetPressureThreshold)
QELNET_PEN_GETTER(PenTemperature, uint8_t, Temperature, QEL_PenGetTemperature)

#undef QELNET_PEN_GETTER
#undef QELNET_PEN_SETTER
