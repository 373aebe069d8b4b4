#pragma once

// The rows' C types, named as Qelcore.h names them.
#include <stdint.h>

// The library functions that do nothing but read, write or count plain values
// of a pen, one row each, with the values they reach. From this list the
// functions are defined (ApiPen.cpp), checked against their declarations in
// Qelcore.h, counted and failed by name (they are rows of QELSIM_FUNCTIONS),
// and their values are pen values (rows of QELSIM_PEN_VALUES) as wide as
// their C type and named for the control API. A simulated value that only
// such a function reaches is its row here, its declaration in Qelcore.h and
// its line in the README; a function that does more is written by hand.
//
// Every row passes the list's X on, first, to its kind's macro: the lists made
// from this one (functions, values) hand their own X through it; the
// definitions and their checks pass none.
//
//   GETTER(X, Function, Value, CType, Initial)
//       QEL_RESULT Function(QEL_HANDLE pen, CType* value)
//       *value = the pen's Value, which a new pen has as Initial.
//   SETTER(X, Function, Value, CType, Initial)
//       QEL_RESULT Function(QEL_HANDLE pen, CType value)
//       stores the raw value given (a yes/no given -1 stores 0xFFFFFFFF).
//   GETTER_SETTER(X, Getter, Setter, Value, CType, Initial)
//       both of the above, of one value.
//   PAIR_GETTER(X, Function, First, FirstType, FirstInitial, Second, SecondType, SecondInitial)
//       QEL_RESULT Function(QEL_HANDLE pen, FirstType* first, SecondType* second)
//       both out-pointers are checked before either is written.
//   COUNTER(X, Function, Counter)
//       QEL_RESULT Function(QEL_HANDLE pen)
//       a command whose only effect is to count its calls in Counter (32 bits, from 0).
//
// Every function is a device operation: the pen handle is checked first
// (closed session, removed pen, not connected), then the out-pointers.
// CType is the fixed-width type of the declaration in Qelcore.h; an Initial
// holds no comma.
#define QELSIM_PEN_ACCESSORS(X, GETTER, SETTER, GETTER_SETTER, PAIR_GETTER, COUNTER)                                   \
    GETTER(X, QEL_PenGetTotalMemory, TotalMemory, uint32_t, 4u * 1024u * 1024u)                                        \
    GETTER(X, QEL_PenGetTotalDataMemory, TotalDataMemory, uint32_t, 4u * 1024u * 1024u - 65536u)                       \
    GETTER(X, QEL_PenGetFWVersion, FWVersion, uint16_t, 0x0102u)                                                       \
    GETTER(X, QEL_PenGetPWAVersion, PWAVersion, uint16_t, 0x0100u)                                                     \
    PAIR_GETTER(X, QEL_PenGetBatteryRange, BatteryRangeMin, uint16_t, 0, BatteryRangeMax, uint16_t, 100)               \
    PAIR_GETTER(X, QEL_PenGetPressureRange, PressureRangeMin, uint16_t, 0, PressureRangeMax, uint16_t, 1023)           \
    GETTER(X, QEL_PenGetUsedStrokesMemory, UsedStrokesMemory, uint32_t, 0)                                             \
    GETTER(X, QEL_PenGetFreeStrokesMemory, FreeStrokesMemory, uint32_t, 4u * 1024u * 1024u)                            \
    GETTER(X, QEL_PenGetBatteryLevel, BatteryLevel, uint16_t, 3900)                                                    \
    GETTER(X, QEL_PenGetBatteryRemainingCapacity, BatteryRemainingCapacity, uint8_t, 87)                               \
    GETTER(X, QEL_PenGetBatteryChargerDetected, BatteryChargerDetected, int32_t, 0)                                    \
    GETTER(X, QEL_PenGetBatteryChargerType, BatteryChargerType, uint8_t, 0)                                            \
    GETTER(X, QEL_PenGetBatteryRecharging, BatteryRecharging, int32_t, 0)                                              \
    GETTER(X, QEL_PenGetPropertiesMemoryUsed, PropertiesMemoryUsed, uint32_t, 2048)                                    \
    GETTER_SETTER(X, QEL_PenGetVibratingSystem, QEL_PenSetVibratingSystem, VibratingSystem, int32_t, 1)                \
    GETTER_SETTER(X, QEL_PenGetAutoPowerOffDelay, QEL_PenSetAutoPowerOffDelay, AutoPowerOffDelay, uint16_t, 600)       \
    GETTER(X, QEL_PenGetDateTime, DateTime, uint64_t, 0x01DB4F2A6C3E8000ull)                                           \
    GETTER_SETTER(X, QEL_PenGetTestMode, QEL_PenSetTestMode, TestMode, int32_t, 0)                                     \
    GETTER_SETTER(X, QEL_PenGetVibratorState, QEL_PenSetVibratorState, VibratorState, int32_t, 0)                      \
    GETTER(X, QEL_PenGetPressureThreshold, PressureThreshold, uint8_t, 12)                                             \
    GETTER(X, QEL_PenGetTemperature, Temperature, uint8_t, 25)                                                         \
    SETTER(X, QEL_PenSetTipState, TipState, int32_t, 0)                                                                \
    PAIR_GETTER(X, QEL_PenGetManufTestStatus, ManufTestStatus, uint8_t, 0, ManufTestFlag, int32_t, 0)                  \
    COUNTER(X, QEL_PenReset, ResetCount)                                                                               \
    COUNTER(X, QEL_PenSynchronize, SynchronizeCount)

// The rows' functions as X(Function, traits), rows of QELSIM_FUNCTIONS: a
// plain accessor takes no fault beyond failing.
#define QELSIM_ACCESSOR_FUNCTION(X, Function, ...) X(Function, kPlain)
#define QELSIM_ACCESSOR_FUNCTIONS_OF_TWO(X, Getter, Setter, ...) X(Getter, kPlain) X(Setter, kPlain)
#define QELSIM_PEN_ACCESSOR_FUNCTIONS(X)                                                                               \
    QELSIM_PEN_ACCESSORS(X, QELSIM_ACCESSOR_FUNCTION, QELSIM_ACCESSOR_FUNCTION, QELSIM_ACCESSOR_FUNCTIONS_OF_TWO,      \
                         QELSIM_ACCESSOR_FUNCTION, QELSIM_ACCESSOR_FUNCTION)

// The rows' values as X(Value, bits, initial), rows of QELSIM_PEN_VALUES.
#define QELSIM_ACCESSOR_VALUE(X, Function, Value, CType, Initial) X(Value, 8 * sizeof(CType), Initial)
#define QELSIM_ACCESSOR_VALUE_OF_TWO(X, Getter, Setter, ...) QELSIM_ACCESSOR_VALUE(X, Setter, __VA_ARGS__)
#define QELSIM_ACCESSOR_VALUE_PAIR(X, Function, First, FirstType, FirstInitial, Second, SecondType, SecondInitial)     \
    X(First, 8 * sizeof(FirstType), FirstInitial) X(Second, 8 * sizeof(SecondType), SecondInitial)
#define QELSIM_ACCESSOR_COUNTER_VALUE(X, Function, Counter) X(Counter, 32, 0)
#define QELSIM_PEN_ACCESSOR_VALUES(X)                                                                                  \
    QELSIM_PEN_ACCESSORS(X, QELSIM_ACCESSOR_VALUE, QELSIM_ACCESSOR_VALUE, QELSIM_ACCESSOR_VALUE_OF_TWO,                \
                         QELSIM_ACCESSOR_VALUE_PAIR, QELSIM_ACCESSOR_COUNTER_VALUE)
