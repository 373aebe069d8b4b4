/*
 * QelSim: the control API of the simulated Qelcore library, for tests,
 * samples and applications that run without hardware.
 *
 * Functions that take a library function's name (e.g. "QEL_DuplicateHandle")
 * return QEL_E_INVALID_ARG for a name the library does not export.
 * Functions that take a pen identifier return QEL_E_INVALID_ARG for a pen
 * that was never added or has been removed.
 * Every function may be called from any thread.
 */
#ifndef QELSIM_H
#define QELSIM_H

#include "Qelcore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of library object, for the per-kind handle counter. */
typedef enum QelSimKind {
    QELSIM_KIND_ID = 1,
    QELSIM_KIND_BUFFER = 2,
    QELSIM_KIND_REQUEST = 3,
    QELSIM_KIND_EVENT = 4,
    QELSIM_KIND_REGISTRATION = 5,
    QELSIM_KIND_MANAGER = 6,
    QELSIM_KIND_PEN = 7
} QelSimKind;

/* Back to a fresh library: no objects, no pens, no faults, counters at zero.
   Waits for the library's background thread to finish what it was doing. */
QELCORE_EXPORT void QELAPI QelSim_Reset(void);

/* Counters */
QELCORE_EXPORT uint32_t QELAPI QelSim_OpenHandles(void);
QELCORE_EXPORT uint32_t QELAPI QelSim_OpenHandlesOfKind(int32_t kind);
/* Calls that received a closed, unknown, forged or wrongly typed handle (a double close counts). */
QELCORE_EXPORT uint32_t QELAPI QelSim_BadHandleCalls(void);
/* Calls of the named function since the last reset; negative for an unknown name. */
QELCORE_EXPORT int32_t QELAPI QelSim_CallCount(const char* function);
/* Events posted whose event handles are still open. */
QELCORE_EXPORT uint32_t QELAPI QelSim_EventsOutstanding(void);

/* Fault injection */
/* The next count calls of function return result and do nothing else. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_FailNext(const char* function, int32_t result, uint32_t count);
/* The next call of function succeeds and writes a null handle (or null record pointer). */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_NullNext(const char* function);
/* The next length query (null buffer) of a text function reports length and returns result. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_TextLengthNext(const char* function, uint32_t length, int32_t result);
/* The next buffer that QEL_CreateBuffer makes holds size data bytes, and its record says so,
   whatever size the call asked for: a library that caps or rounds its buffers. A size above
   64 MiB is QEL_E_INVALID_ARG. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_BufferSizeNext(uint32_t size);
/* The n-th library call from now (n >= 1), whichever QEL_ function it is, returns result
   and does nothing else. 0 cancels. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_FailNthCall(uint32_t n, int32_t result);
/* The exported name of the function whose call QelSim_FailNthCall failed, or null
   while the armed failure has not struck yet (or after a reset). */
QELCORE_EXPORT const char* QELAPI QelSim_FailedNthCall(void);
/* Library calls (QEL_ functions) made since the last reset, all functions together. */
QELCORE_EXPORT uint32_t QELAPI QelSim_TotalCalls(void);
/* Non-zero: place event records at odd addresses. */
QELCORE_EXPORT void QELAPI QelSim_SetOddRecords(int32_t on);

/* A new identifier handle for number, owned by the caller, without any pen
   (number 0 makes an identifier that QEL_IdIsValid reports as not valid). */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_CreateId(uint64_t number, QEL_HANDLE* id);

/* Events for any object */
#define QELSIM_PARAM1_VALUE 0u      /* param1 passed as given */
#define QELSIM_PARAM1_NEW_BUFFER 1u /* param1 becomes a new buffer handle (owned by the receiver) */
#define QELSIM_PARAM1_NEW_PEN 2u    /* param1 becomes a new handle of pen `param1` (a pen identifier) */
/* Posts an event to every registration of the object behind handle. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_PostEvent(QEL_HANDLE object, uint32_t code, uint32_t param1, uint32_t param2,
                                                  uint32_t param1Kind);

/* Simulated pens */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_AddPen(uint64_t penId, const char* name, uint32_t connection);
/* The pen leaves: it is disconnected (code 101) and its handles refuse further operations. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_RemovePen(uint64_t penId);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_DisconnectPen(uint64_t penId);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_ReconnectPen(uint64_t penId, uint32_t connection);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_SendRawData(uint64_t penId, const uint8_t* data, uint32_t size, int32_t eof);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_PenError(uint64_t penId, int32_t error);
/* Posts, in order, the write acknowledgements that the pen kept back while its value
   WriteAckHeld was non-zero, and forgets them. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_ReleaseWriteAcks(uint64_t penId);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_ManagerError(int32_t error);
/* Any pen event code with plain parameters. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_PenEvent(uint64_t penId, uint32_t code, uint32_t param1, uint32_t param2);
/* Any manager event code with plain parameters, to every manager. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_ManagerEvent(uint32_t code, uint32_t param1, uint32_t param2);
/* Pen values by name (the names are listed in the library's README). The value is
   cut to the width of the value; LEDs are "LedColor0" .. "LedColor255". */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_SetPenValue(uint64_t penId, const char* name, uint64_t value);
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_GetPenValue(uint64_t penId, const char* name, uint64_t* value);
QELCORE_EXPORT uint32_t QELAPI QelSim_PenCount(void);
/* What the firmware downloads since the pen's last QEL_DfuDetach wrote, in address order:
   from the lowest address downloaded (*address, 0 when nothing was) to the end of the highest
   chunk, later chunks over earlier ones, gaps as zeros. Two-call convention: *length receives
   the image's size when length is not null, and at most size bytes are written to buffer when
   it is not null; neither is QEL_E_INVALID_ARG, as is a null address. A span above 64 MiB is
   QEL_E_NO_MEMORY. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_GetDfuImage(uint64_t penId, uint32_t* address, uint8_t* buffer, uint32_t size,
                                                    uint32_t* length);
/* The idTolerant value that QEL_Manager received for this manager, as passed. */
QELCORE_EXPORT QEL_RESULT QELAPI QelSim_ManagerIdTolerant(QEL_HANDLE manager, uint16_t* idTolerant);

/* The library's own thread. While asynchronous mode is on, the pen and event
   functions above return at once and their work runs in order on the
   library's background thread, as a real device library posts from its own
   threads. QelSim_WaitIdle blocks until that thread has done all queued work. */
QELCORE_EXPORT void QELAPI QelSim_SetAsync(int32_t on);
QELCORE_EXPORT void QELAPI QelSim_WaitIdle(void);

#ifdef __cplusplus
}
#endif

#endif
