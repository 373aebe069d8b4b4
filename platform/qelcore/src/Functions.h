/*
 * Holds the one list of exported functions and expands it into an enumeration and a count, while
 * Functions.cpp expands it again into names and traits. Each expansion defines a two-argument
 * macro, passes it to QELSIM_FUNCTIONS and undefines it. Since the rows come in the same order
 * each time, an enumerator's value is also its row in the name table and its slot in CLibrary's
 * per-function state. Adding a function therefore takes one new row here, and the enumeration, the
 * count and both arrays grow together.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qelsim {

// What fault injection may do to a function beyond failing it.
enum EFunctionTraits : std::uint32_t {
    // No bits set, so testing such a function's traits with & finds neither of the special faults.
    kPlain = 0,
    // The traits are separate bits in an unscoped enumeration. They convert to the std::uint32_t
    // kept in the table without a cast, and a row could carry both as kOutPointer | kText, which
    // is 3.
    kOutPointer = 1, // writes a handle or record pointer: QelSim_NullNext applies
    // The first of the two calls passes a null buffer to ask for the length, the second passes a
    // buffer for the characters. CCall::TakeTextLength applies the fault to the first kind only.
    kText = 2        // two-call text function: QelSim_TextLengthNext applies
};

// Every exported library function, in header order.
#define QELSIM_FUNCTIONS(X)                                                                                            \
    X(QEL_DuplicateHandle, kOutPointer)                                                                                \
    X(QEL_CloseHandle, kPlain)                                                                                         \
    X(QEL_ErrorDescription, kText)                                                                                     \
    X(QEL_IdIsValid, kPlain)                                                                                           \
    X(QEL_IdCompare, kPlain)                                                                                           \
    X(QEL_IdToNum, kPlain)                                                                                             \
    X(QEL_IdToString, kText)                                                                                           \
    X(QEL_CreateBuffer, kOutPointer)                                                                                   \
    X(QEL_BufferPtr, kOutPointer)                                                                                      \
    X(QEL_CreateRequest, kOutPointer)                                                                                  \
    X(QEL_RequestPtr, kOutPointer)                                                                                     \
    X(QEL_EventPtr, kOutPointer)                                                                                       \
    X(QEL_EventDescription, kText)                                                                                     \
    X(QEL_RegisterNotification, kOutPointer)                                                                           \
    X(QEL_Manager, kOutPointer)                                                                                        \
    X(QEL_ManagerPopulate, kPlain)                                                                                     \
    X(QEL_PenId, kOutPointer)                                                                                          \
    X(QEL_PenName, kText)                                                                                              \
    X(QEL_PenClose, kPlain)                                                                                            \
    X(QEL_PenGetTotalMemory, kPlain)                                                                                   \
    X(QEL_PenGetTotalDataMemory, kPlain)                                                                               \
    X(QEL_PenGetFWVersion, kPlain)                                                                                     \
    X(QEL_PenGetPWAVersion, kPlain)                                                                                    \
    X(QEL_PenGetBatteryRange, kPlain)                                                                                  \
    X(QEL_PenGetPressureRange, kPlain)                                                                                 \
    X(QEL_PenGetUsedStrokesMemory, kPlain)                                                                             \
    X(QEL_PenGetFreeStrokesMemory, kPlain)                                                                             \
    X(QEL_PenGetBatteryLevel, kPlain)                                                                                  \
    X(QEL_PenGetBatteryRemainingCapacity, kPlain)                                                                      \
    X(QEL_PenGetBatteryChargerDetected, kPlain)                                                                        \
    X(QEL_PenGetBatteryChargerType, kPlain)                                                                            \
    X(QEL_PenGetBatteryRecharging, kPlain)                                                                             \
    X(QEL_PenGetPropertiesMemoryUsed, kPlain)                                                                          \
    X(QEL_PenSetVibratingSystem, kPlain)                                                                               \
    X(QEL_PenGetVibratingSystem, kPlain)                                                                               \
    X(QEL_PenSetAutoPowerOffDelay, kPlain)                                                                             \
    X(QEL_PenGetAutoPowerOffDelay, kPlain)                                                                             \
    X(QEL_PenGetDateTime, kPlain)                                                                                      \
    X(QEL_PenSetTestMode, kPlain)                                                                                      \
    X(QEL_PenGetTestMode, kPlain)                                                                                      \
    X(QEL_PenSetVibratorState, kPlain)                                                                                 \
    X(QEL_PenGetVibratorState, kPlain)                                                                                 \
    X(QEL_PenSetLedColor, kPlain)                                                                                      \
    X(QEL_PenGetLedColor, kPlain)                                                                                      \
    X(QEL_PenGetPressureThreshold, kPlain)                                                                             \
    X(QEL_PenGetTemperature, kPlain)                                                                                   \
    X(QEL_PenSetTipState, kPlain)                                                                                      \
    X(QEL_PenGetPositioningStatistics, kPlain)                                                                         \
    X(QEL_PenGetManufTestStatus, kPlain)                                                                               \
    X(QEL_PenReset, kPlain)                                                                                            \
    X(QEL_PenSynchronize, kPlain)                                                                                      \
    X(QEL_PenClearMemory, kPlain)                                                                                      \
    X(QEL_PenWrite, kPlain)                                                                                            \
    X(QEL_PenRequest, kPlain)                                                                                          \
    X(QEL_DfuDetach, kPlain)                                                                                           \
    X(QEL_DfuDownload, kPlain)                                                                                         \
    X(QEL_DfuAbort, kPlain)                                                                                            \
    X(QEL_PenSetProductionTestFW, kPlain)                                                                              \
    X(QEL_PenEraseProductionTestFW, kPlain)                                                                            \
    X(QEL_PenGetImage, kOutPointer)

// Values start at 0 and have no gaps: QEL_DuplicateHandle is 0, QEL_CloseHandle 1, and the last
// row, QEL_PenGetImage, 59. Array indexing and the cast in FunctionByName depend on this, so no
// row may be given an explicit value. Inserting a row in the middle shifts the values after it, so
// a number stored elsewhere would then mean another function. The scope of the enumeration keeps
// these names apart from the exported functions that bear the same ones.
enum class EFunction : int {
// The traits go unused here, but the macro must still accept them because each row passes two
// arguments.
#define QELSIM_ENUMERATOR(name, traits) name,
    QELSIM_FUNCTIONS(QELSIM_ENUMERATOR)
#undef QELSIM_ENUMERATOR
};

// The expansion reads 0 +1 +1 and so on, one term per row, which makes 60 for the present list. It
// is a constant expression, so it can size arrays such as CLibrary's m_functions.
inline constexpr std::size_t kFunctionCount = 0
#define QELSIM_COUNT(name, traits) +1
    QELSIM_FUNCTIONS(QELSIM_COUNT)
#undef QELSIM_COUNT
    ;

// The function's place in tables indexed by function.
constexpr std::size_t FunctionIndex(EFunction function) { return static_cast<std::size_t>(function); }

// Compares whole names, case included, by a linear search: "QEL_PenName" gives the enumerator with
// value 17, "qel_penname" gives nothing. Null and unknown names both give an empty optional, so
// the caller must test the result before using it.
std::optional<EFunction> FunctionByName(const char* name);
// Returns the bits of the function's row, to be tested with &. QEL_PenName yields 2, so it matches
// kText but not kOutPointer.
std::uint32_t FunctionTraits(EFunction function);
// The text is a string literal made from the row's name, so the pointer stays valid for the whole
// run and must not be freed. Passing it to FunctionByName gives the same function back.
const char* FunctionName(EFunction function);

} // namespace qelsim
