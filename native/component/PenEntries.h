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
 *   QELNET_PEN_COMMAND(Name, Member, Function)
 *       int32_t QelNet_<Name>(void* pen, int32_t* code)
 *       calls the pen's Member(), a command without arguments or result.
 *   QELNET_PEN_INDEXED_GETTER(Name, KeyType, CType, Member, Function)
 *       int32_t QelNet_<Name>(void* pen, KeyType key, CType* value, int32_t* code)
 *       *value = the pen's Member(key).
 *   QELNET_PEN_INDEXED_SETTER(Name, KeyType, CType, Member, Function)
 *       int32_t QelNet_<Name>(void* pen, KeyType key, CType value, int32_t* code)
 *       calls the pen's Member(key, value).
 *
 * CType and KeyType are a fixed-width number or one of the QelNet records of
 * QelNetNative.h. A yes/no travels as QelNetBool, spelled so (its .NET proxy
 * is a bool; the compiler refuses a row that carries a yes/no as anything
 * else, or a number as QelNetBool): QELNET_TRUE or QELNET_FALSE out, any
 * non-zero in is yes. An enum travels as int32_t holding the library's byte
 * number.
 *
 * Function is the one library function that Member calls: the tests check
 * that the entry calls it, fail it, and set or read the value it reads or
 * sets.
 *
 * pen is a pen that QelNet_FirstConnectedPen or QelNet_TrackedPen returned; each call asks the
 * library. The .NET import and proxy of each row are generated from this
 * file's text (dotnet/QelcoreNet.Generators): one row a line or over several,
 * nothing else but comments and preprocessor lines, and no row inside a
 * preprocessor condition, since the text cannot tell whether the compiler
 * keeps it (the generator refuses one; a native test compares the text with
 * the rows the compiler expands). Name is also the proxy's name in C#: no C#
 * keyword, and no name that NativeProxy or NativeMethods already has.
 */
#if !defined(QELNET_PEN_GETTER) || !defined(QELNET_PEN_SETTER) || !defined(QELNET_PEN_INDEXED_GETTER) ||               \
    !defined(QELNET_PEN_INDEXED_SETTER) || !defined(QELNET_PEN_COMMAND)
#error "define every kind of pen entry row before including PenEntries.h"
#endif

/* clang-format off */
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
QELNET_PEN_GETTER(PenBatteryRange, QelNetPenRange, BatteryRange, QEL_PenGetBatteryRange)
QELNET_PEN_GETTER(PenPressureRange, QelNetPenRange, PressureRange, QEL_PenGetPressureRange)
QELNET_PEN_GETTER(PenIsBatteryChargerDetected, QelNetBool, IsBatteryChargerDetected, QEL_PenGetBatteryChargerDetected)
QELNET_PEN_GETTER(PenBatteryChargerType, int32_t, BatteryChargerType, QEL_PenGetBatteryChargerType)
QELNET_PEN_GETTER(PenIsBatteryRecharging, QelNetBool, IsBatteryRecharging, QEL_PenGetBatteryRecharging)
QELNET_PEN_SETTER(PenSetVibratingSystem, QelNetBool, SetVibratingSystem, QEL_PenSetVibratingSystem)
QELNET_PEN_GETTER(PenIsVibratingSystemOn, QelNetBool, IsVibratingSystemOn, QEL_PenGetVibratingSystem)
QELNET_PEN_GETTER(PenDateTime, uint64_t, DateTime, QEL_PenGetDateTime)
QELNET_PEN_SETTER(PenSetTestMode, QelNetBool, SetTestMode, QEL_PenSetTestMode)
QELNET_PEN_GETTER(PenIsInTestMode, QelNetBool, IsInTestMode, QEL_PenGetTestMode)
QELNET_PEN_SETTER(PenSetVibratorState, QelNetBool, SetVibratorState, QEL_PenSetVibratorState)
QELNET_PEN_GETTER(PenIsVibrating, QelNetBool, IsVibrating, QEL_PenGetVibratorState)
QELNET_PEN_INDEXED_SETTER(PenSetLedColor, int32_t, int32_t, SetLedColor, QEL_PenSetLedColor)
QELNET_PEN_INDEXED_GETTER(PenLedColor, int32_t, int32_t, LedColor, QEL_PenGetLedColor)
QELNET_PEN_SETTER(PenSetTipState, QelNetBool, TipState, QEL_PenSetTipState)
QELNET_PEN_GETTER(PenPositioningStatistics, QelNetPenPositioning, PositioningStatistics, QEL_PenGetPositioningStatistics)
QELNET_PEN_GETTER(PenManufTestStatus, QelNetPenTestStatus, ManufTestStatus, QEL_PenGetManufTestStatus)
QELNET_PEN_COMMAND(PenReset, Reset, QEL_PenReset)
QELNET_PEN_COMMAND(PenSynchronize, Synchronize, QEL_PenSynchronize)
QELNET_PEN_COMMAND(PenClearMemory, ClearMemory, QEL_PenClearMemory)
QELNET_PEN_COMMAND(PenDfuDetach, DfuDetach, QEL_DfuDetach)
QELNET_PEN_COMMAND(PenDfuAbort, DfuAbort, QEL_DfuAbort)
QELNET_PEN_SETTER(PenSetProductionTestFirmware, uint16_t, SetProductionTestFW, QEL_PenSetProductionTestFW)
QELNET_PEN_SETTER(PenEraseProductionTestFirmware, uint16_t, EraseProductionTestFW, QEL_PenEraseProductionTestFW)
/* clang-format on */

#undef QELNET_PEN_GETTER
#undef QELNET_PEN_SETTER
#undef QELNET_PEN_INDEXED_GETTER
#undef QELNET_PEN_INDEXED_SETTER
#undef QELNET_PEN_COMMAND
