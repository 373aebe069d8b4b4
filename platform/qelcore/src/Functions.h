/*
 * One macro list of exported functions drives everything declared here: each row gives a
 * function's name and its fault traits, and is expanded once into an enumerator and once into a +1
 * of the count. The enumerator's value is the row's position, which FunctionIndex turns into the
 * index that the library uses for its call counters and fault states. A row added to the list
 * therefore extends the enumeration and the count together, but one inserted in the middle shifts
 * the index of those after it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "PenAccessors.h"

namespace qelsim {

// What fault injection may do to a function beyond failing it.
enum EFunctionTraits : std::uint32_t {
    // No bit set: neither of the special faults applies, though EnterCall can still make such a
    // function fail.
    kPlain = 0,
    // The traits are separate bits, so a row could carry both as 3. This is why FunctionTraits
    // returns a plain integer and not the enumeration.
    kOutPointer = 1, // writes a handle or record pointer: QelSim_NullNext applies
    // The altered length is used up by the first of the two calls, the one that passes a null
    // buffer.
    kText = 2        // two-call text function: QelSim_TextLengthNext applies
};

// Every exported library function: those written by hand, in header order,
// then those of the pen-accessor rows.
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
    X(QEL_PenSetLedColor, kPlain)                                                                                      \
    X(QEL_PenGetLedColor, kPlain)                                                                                      \
    X(QEL_PenGetPositioningStatistics, kPlain)                                                                         \
    X(QEL_PenClearMemory, kPlain)                                                                                      \
    X(QEL_PenWrite, kPlain)                                                                                            \
    X(QEL_PenRequest, kPlain)                                                                                          \
    X(QEL_DfuDetach, kPlain)                                                                                           \
    X(QEL_DfuDownload, kPlain)                                                                                         \
    X(QEL_DfuAbort, kPlain)                                                                                            \
    X(QEL_PenSetProductionTestFW, kPlain)                                                                              \
    X(QEL_PenEraseProductionTestFW, kPlain)                                                                            \
    X(QEL_PenGetImage, kOutPointer)                                                                                    \
    QELSIM_PEN_ACCESSOR_FUNCTIONS(X)

// Scoped, because the enumerators bear the exported functions' own names: unscoped ones would hide
// those functions inside this namespace. QEL_DuplicateHandle is 0, QEL_CloseHandle 1, and the
// first pen-accessor row follows the 31 written by hand, so it gets 31.
enum class EFunction : int {
#define QELSIM_ENUMERATOR(name, traits) name,
    QELSIM_FUNCTIONS(QELSIM_ENUMERATOR)
#undef QELSIM_ENUMERATOR
};

// Expands to 0 +1 +1 and so on, one +1 for each row; three rows would give 3. The valid indexes
// run from 0 to one less than this.
inline constexpr std::size_t kFunctionCount = 0
#define QELSIM_COUNT(name, traits) +1
    QELSIM_FUNCTIONS(QELSIM_COUNT)
#undef QELSIM_COUNT
    ;

// The function's place in tables indexed by function.
constexpr std::size_t FunctionIndex(EFunction function) { return static_cast<std::size_t>(function); }

// Optional, because 0 is a real function and no enumerator is set aside to mean an unknown name.
std::optional<EFunction> FunctionByName(const char* name);
std::uint32_t FunctionTraits(EFunction function);
const char* FunctionName(EFunction function);

} // namespace qelsim
