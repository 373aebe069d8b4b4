/*
 * Qelcore: the pen-access library.
 *
 * Conventions shared by every function:
 * - Result: a signed 32-bit value. Negative is one of the error codes below;
 *   zero or positive is success.
 * - Handles: every object is reached through an opaque pointer-sized handle
 *   (QEL_HANDLE). A handle received through an out-parameter belongs to the
 *   caller and is released with QEL_CloseHandle. Handle values fit in 32 bits,
 *   so that one can travel in an event's param1.
 * - Records (_QEL_BUFFER, _QEL_REQUEST, _QEL_EVENT) are byte-packed, may lie at
 *   any address, and stay valid while any handle to their object is open.
 * - Text: a function with (char* buffer, uint32_t size, uint32_t* length)
 *   stores the required length (no terminator counted) when length is not
 *   null, and writes at most size characters of the text when buffer is not
 *   null. Callers ask for the length first, then fill a buffer of that size.
 * - Every function may be called from any thread.
 */
#ifndef QELCORE_H
#define QELCORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QELAPI __stdcall
#else
#define QELAPI
#endif

#if defined(_WIN32)
#if defined(QELCORE_BUILDING)
#define QELCORE_EXPORT __declspec(dllexport)
#else
#define QELCORE_EXPORT __declspec(dllimport)
#endif
#else
#define QELCORE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* QEL_HANDLE;
typedef int32_t QEL_RESULT;

/* Error codes. QEL_ErrorDescription gives the text of each. */
enum {
    QEL_OK = 0,
    QEL_E_INVALID_HANDLE = -1, /* closed, unknown or wrongly typed handle */
    QEL_E_INVALID_ARG = -2,    /* null pointer or value out of range */
    QEL_E_NO_MEMORY = -3,      /* the library ran out of memory */
    QEL_E_NOT_CONNECTED = -4,  /* the pen is not connected */
    QEL_E_PEN_REMOVED = -5,    /* the pen is no longer present */
    QEL_E_BAD_STATE = -6,      /* not allowed in the current state (e.g. firmware upgrade order) */
    QEL_E_BAD_KEY = -7,        /* the key was refused */
    QEL_E_NOTIFY_FAILED = -8,  /* a notification could not be posted */
    QEL_E_DEVICE = -9,         /* the pen reported a failure */
    QEL_E_OTHER = -100         /* any other failure */
};

/* Event codes carried in _QEL_EVENT.event. */
enum {
    QEL_EVENT_NEW_PEN = 0,          /* manager: param1 new pen handle (owned by the receiver), param2 connection type */
    QEL_EVENT_MANAGER_ERROR = 1,    /* manager: param1 error code */
    QEL_EVENT_PEN_RECONNECT = 100,  /* pen: param1 new connection type */
    QEL_EVENT_PEN_DISCONNECT = 101, /* pen */
    QEL_EVENT_RAW_DATA = 102,       /* pen: param1 buffer handle (owned by the receiver), param2 end-of-data flag */
    QEL_EVENT_WRITE_AK = 103,       /* pen: param1 buffer identifier, param2 byte count */
    QEL_EVENT_PEN_ERROR = 111       /* pen: param1 error code */
};

#pragma pack(push, 1)
typedef struct _QEL_BUFFER {
    uint32_t id;
    uint32_t size;
    uint8_t data[1]; /* runs on for size bytes */
} _QEL_BUFFER;

typedef struct _QEL_REQUEST {
    uint16_t size;
    uint8_t kind;
    uint32_t sequence;
    uint32_t reserved;
} _QEL_REQUEST;

typedef struct _QEL_EVENT {
    uint32_t event;
    uint32_t param1;
    uint32_t param2;
} _QEL_EVENT;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_QEL_BUFFER) == 9, "_QEL_BUFFER is 9 bytes declared");
static_assert(offsetof(_QEL_BUFFER, size) == 4 && offsetof(_QEL_BUFFER, data) == 8, "_QEL_BUFFER layout");
static_assert(sizeof(_QEL_REQUEST) == 11, "_QEL_REQUEST is 11 bytes");
static_assert(sizeof(_QEL_EVENT) == 12, "_QEL_EVENT is 12 bytes");
static_assert(offsetof(_QEL_EVENT, param1) == 4 && offsetof(_QEL_EVENT, param2) == 8, "_QEL_EVENT layout");
#else
_Static_assert(sizeof(_QEL_BUFFER) == 9, "_QEL_BUFFER is 9 bytes declared");
_Static_assert(sizeof(_QEL_REQUEST) == 11, "_QEL_REQUEST is 11 bytes");
_Static_assert(sizeof(_QEL_EVENT) == 12, "_QEL_EVENT is 12 bytes");
#endif

/* Handles and errors */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_DuplicateHandle(QEL_HANDLE h, QEL_HANDLE* duplicate);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_CloseHandle(QEL_HANDLE h);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_ErrorDescription(int32_t error, char* buffer, uint32_t size, uint32_t* length);

/* Identifiers */
/* 0: valid; positive: not valid. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_IdIsValid(QEL_HANDLE id);
/* 0: equal; positive: different. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_IdCompare(QEL_HANDLE id, QEL_HANDLE other);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_IdToNum(QEL_HANDLE id, uint64_t* number);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_IdToString(QEL_HANDLE id, char* buffer, uint32_t size, uint32_t* length);

/* Buffers: a new buffer's data are zero-filled. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_CreateBuffer(uint32_t id, uint32_t size, QEL_HANDLE* buffer);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_BufferPtr(QEL_HANDLE buffer, _QEL_BUFFER** record);

/* Requests */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_CreateRequest(uint16_t size, QEL_HANDLE* request);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_RequestPtr(QEL_HANDLE request, _QEL_REQUEST** record);

/* Events and notifications */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_EventPtr(QEL_HANDLE event, _QEL_EVENT** record);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_EventDescription(uint32_t event, uint32_t param1, uint32_t param2, char* buffer,
                                                      uint32_t size, uint32_t* length);
/* From now on every event of object is posted to window as message, WPARAM a new
   event handle owned by the receiver, LPARAM context. Closing the registration
   handle ends it. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_RegisterNotification(QEL_HANDLE object, void* window, uint32_t message,
                                                          intptr_t context, QEL_HANDLE* registration);

/* Manager */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_Manager(uint16_t idTolerant, QEL_HANDLE* manager);
/* Announces every pen present with one QEL_EVENT_NEW_PEN to the manager's registrations. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_ManagerPopulate(QEL_HANDLE manager);

/* Pen object */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenId(QEL_HANDLE pen, QEL_HANDLE* id);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenName(QEL_HANDLE pen, char* buffer, uint32_t size, uint32_t* length);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenClose(QEL_HANDLE pen);

/* Pen status and settings */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetTotalMemory(QEL_HANDLE pen, uint32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetTotalDataMemory(QEL_HANDLE pen, uint32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetFWVersion(QEL_HANDLE pen, uint16_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetPWAVersion(QEL_HANDLE pen, uint16_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryRange(QEL_HANDLE pen, uint16_t* min, uint16_t* max);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetPressureRange(QEL_HANDLE pen, uint16_t* min, uint16_t* max);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetUsedStrokesMemory(QEL_HANDLE pen, uint32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetFreeStrokesMemory(QEL_HANDLE pen, uint32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryLevel(QEL_HANDLE pen, uint16_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryRemainingCapacity(QEL_HANDLE pen, uint8_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryChargerDetected(QEL_HANDLE pen, int32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryChargerType(QEL_HANDLE pen, uint8_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetBatteryRecharging(QEL_HANDLE pen, int32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetPropertiesMemoryUsed(QEL_HANDLE pen, uint32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetVibratingSystem(QEL_HANDLE pen, int32_t on);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetVibratingSystem(QEL_HANDLE pen, int32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetAutoPowerOffDelay(QEL_HANDLE pen, uint16_t time);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetAutoPowerOffDelay(QEL_HANDLE pen, uint16_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetDateTime(QEL_HANDLE pen, uint64_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetTestMode(QEL_HANDLE pen, int32_t on);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetTestMode(QEL_HANDLE pen, int32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetVibratorState(QEL_HANDLE pen, int32_t on);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetVibratorState(QEL_HANDLE pen, int32_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetLedColor(QEL_HANDLE pen, uint8_t led, uint8_t color);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetLedColor(QEL_HANDLE pen, uint8_t led, uint8_t* color);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetPressureThreshold(QEL_HANDLE pen, uint8_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetTemperature(QEL_HANDLE pen, uint8_t* value);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetTipState(QEL_HANDLE pen, int32_t writingDown);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetPositioningStatistics(QEL_HANDLE pen, uint32_t* value1, uint32_t* value2,
                                                                 uint32_t* value3, uint32_t* value4);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetManufTestStatus(QEL_HANDLE pen, uint8_t* status, int32_t* flag);

/* Pen data transfer and maintenance */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenReset(QEL_HANDLE pen);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSynchronize(QEL_HANDLE pen);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenClearMemory(QEL_HANDLE pen);
/* Acknowledged later with QEL_EVENT_WRITE_AK (buffer id, byte count). */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenWrite(QEL_HANDLE pen, QEL_HANDLE buffer);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenRequest(QEL_HANDLE pen, QEL_HANDLE request);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_DfuDetach(QEL_HANDLE pen);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_DfuDownload(QEL_HANDLE pen, QEL_HANDLE buffer, uint32_t address);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_DfuAbort(QEL_HANDLE pen);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenSetProductionTestFW(QEL_HANDLE pen, uint16_t key);
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenEraseProductionTestFW(QEL_HANDLE pen, uint16_t key);
/* image: a new request handle owned by the caller. */
QELCORE_EXPORT QEL_RESULT QELAPI QEL_PenGetImage(QEL_HANDLE pen, uint16_t offset, uint16_t size, QEL_HANDLE* image);

#ifdef __cplusplus
}
#endif

#endif
