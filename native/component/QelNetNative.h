/*
 * The native half of Tavrex.Pen.QelNet, as a flat C ABI for the .NET assembly.
 *
 * Every entry catches every exception and returns a status kind; where the
 * kind carries a number, it is written to *code (code may be null):
 *   QELNET_OK             success; *code untouched
 *   QELNET_E_LIBRARY      a library failure; *code is its (negative) result
 *   QELNET_E_WIN32        a hidden window or its class could not be made, or a release could not be
 *                         posted; *code is the Windows error number
 *   QELNET_E_NO_MEMORY    out of memory
 *   QELNET_E_HANDLER      an application handler threw (reported by the managed forwarder)
 *   QELNET_E_ARGUMENT     a null instance or out pointer was passed, or a size the entry cannot take
 *   QELNET_E_UNEXPECTED   any other C++ exception
 * No C++ exception ever leaves an entry. The queries and the setter must be
 * called on the thread that created the component, as the objects behind them
 * are not locked; QelNet_Release may be called on any thread.
 */
#ifndef QELNETNATIVE_H
#define QELNETNATIVE_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QELNET_CALL __stdcall
#else
#define QELNET_CALL
#endif

#if defined(_WIN32)
#if defined(QELNET_BUILDING)
#define QELNET_API __declspec(dllexport)
#else
#define QELNET_API __declspec(dllimport)
#endif
#else
#define QELNET_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QELNET_OK = 0,
    QELNET_E_LIBRARY = 1,
    QELNET_E_WIN32 = 2,
    QELNET_E_NO_MEMORY = 3,
    QELNET_E_HANDLER = 4,
    QELNET_E_ARGUMENT = 5,
    QELNET_E_UNEXPECTED = 6
};

/* A yes/no as every entry carries it: one byte, which an entry gives as QELNET_TRUE or
   QELNET_FALSE and takes as yes when it is anything but 0. One byte, not a C bool, so that
   its width is the same in C, C++ and .NET whatever the compiler. */
typedef uint8_t QelNetBool;
enum { QELNET_FALSE = 0, QELNET_TRUE = 1 };

/* A managed forwarder: invokes the current instance's handler field. Returns 0,
   or non-zero when the handler threw (the managed side keeps the exception). */
typedef int32_t(QELNET_CALL* QelNetForwarder)(void);

/* Where a contained failure happened (the third argument of QelNetContainedFailure). */
enum {
    QELNET_AT_EVENT_RECORD = 1, /* a notification's event record could not be fetched: no handler ran */
    QELNET_AT_ON_EVENT = 2,     /* a pen's or the manager's event handling failed (a new pen's set-up, a
                                   reconnected pen's identifier, ...); application handlers' own exceptions
                                   are reported by the managed side instead */
    QELNET_AT_EVENT_CLOSE = 3,  /* a notification's event could not be closed after its handling */
    QELNET_AT_FLUSH = 4         /* discarding a leaving object's queued notifications failed */
};

/* Told of a failure that a component contained while it dispatched a notification,
   where no caller could hear of it: the context that component was created with, the
   status kind and code as an entry would return them, and where it happened. The context
   is null for a notification of a window that no component owns any more. Called on the
   thread that dispatched; it must not unwind. */
typedef void(QELNET_CALL* QelNetContainedFailure)(void* context, int32_t status, int32_t code, int32_t where);

/* What the native side calls back; any of them may be null (not called). */
typedef struct QelNetForwarders {
    QelNetForwarder onNewPen;
    QelNetForwarder onPenDisconnect;
    QelNetForwarder onPenReconnect;
    QelNetContainedFailure onContainedFailure;
} QelNetForwarders;

/* Sets the forwarders for every component of the process (null: none), copied. Any thread;
   the pen forwarders before the first component is created. */
QELNET_API int32_t QELNET_CALL QelNet_SetForwarders(const QelNetForwarders* forwarders);

/* A new component on the calling thread, which becomes its creating thread: the hidden
   notification window, the pen manager (not id-tolerant) tracking the library's pens, and
   a hidden window through which a release from elsewhere reaches this thread; the pens
   already present are announced when this thread next dispatches. A hidden window that
   cannot be made is QELNET_E_WIN32 with its Windows error. On failure *component stays
   null and what had been made is released; when that release fails too, *releaseStatus
   and *releaseCode receive its first failure as an entry would return it (otherwise
   QELNET_OK). Either may be null. Releases what ended threads left first, as
   QelNet_Release does. The contained-failure forwarder is told context with this
   component's failures; nothing else reads it. */
QELNET_API int32_t QELNET_CALL QelNet_Create(void** component, void* context, int32_t* code, int32_t* releaseStatus,
                                             int32_t* releaseCode);

/* Any thread; the component is the caller's no more, whatever the status. First releases,
   on the calling thread, the components handed to creating threads that ended before
   releasing them (their failures dropped); a null component releases only those.
   On the creating thread, outside a notification flush, releases the component at once
   (pending notifications of other objects may be dispatched meanwhile) and returns the
   first failure, everything released regardless. On another thread, or from a handler
   that runs inside the flush of a leaving object's notifications, hands the release to
   the creating thread, which performs it when it next dispatches and drops its failures;
   when that thread has ended, releases at once on the calling thread. QELNET_E_WIN32:
   the release could not be handed over, and goes once the creating thread has ended
   (and at process exit, outside Windows). */
QELNET_API int32_t QELNET_CALL QelNet_Release(void* component, int32_t* code);

/* What happened to the pen that a QelNetPenEvent names. */
enum {
    QELNET_PEN_ADDED = 1,        /* announced and tracked: it is in the component's list */
    QELNET_PEN_DISCONNECTED = 2, /* it already counts as not connected */
    QELNET_PEN_RECONNECTED = 3,  /* its connection, identifier and name are already updated */
    QELNET_PEN_RAW_DATA = 4,     /* data and size: the bytes the pen sent; param2: 1 at the end of data, else 0 */
    QELNET_PEN_WRITE_ACK = 5,    /* a write acknowledged: param1 the buffer id, param2 the bytes */
    QELNET_PEN_ERROR = 6,        /* param1: the library's error code, as a 32-bit pattern */
    QELNET_PEN_REMOVED = 7       /* the library refuses it as removed: it has left the component's list, and is
                                    deleted once the forwarder returns; param1: 1 when it was connected until
                                    this disconnection, else 0 (no disconnection of it is told) */
};

/* One pen event. Fields a kind does not name are 0 (data null). Raw data's bytes belong
   to the library's buffer, which the component closes once the forwarder has returned,
   whatever it returned: they are valid during the call only, and must not be written. */
typedef struct QelNetPenEventData {
    int32_t kind;
    uint32_t param1;
    uint32_t param2;
    const uint8_t* data;
    uint32_t size;
} QelNetPenEventData;

/* Told, on the creating thread while it dispatches, of an event of one pen of an observed
   component: the context that component was created with, the pen (as QelNet_TrackedPen
   gives it), the pen's own context (QelNet_SetPenContext; null until one is set, so always
   for QELNET_PEN_ADDED) and the event, valid during the call. Returns 0, or non-zero when the
   handler threw, as a QelNetForwarder does. */
typedef int32_t(QELNET_CALL* QelNetPenEvent)(void* context, void* pen, void* penContext,
                                             const QelNetPenEventData* event);

/* Sets the pen event forwarder of every observed component of the process (null: none).
   Any thread; before the first observed component is created. */
QELNET_API int32_t QELNET_CALL QelNet_SetPenEventForwarder(QelNetPenEvent forwarder);

/* As QelNet_Create, but the pen events of this component go to the pen event forwarder with
   context, and to none of the pen forwarders of QelNet_SetForwarders; contained failures
   still go to the contained-failure forwarder, with the same context. Released by
   QelNet_Release; the forwarder may be told of its pens until then, also while the release
   unregisters them. */
QELNET_API int32_t QELNET_CALL QelNet_CreateObserved(void** component, void* context, int32_t* code,
                                                     int32_t* releaseStatus, int32_t* releaseCode);

/* Every pen the component tracks, connected or not, in announcement order. A pen of
   QelNet_Create stays until the component is released, so it stays valid as long as the
   component; one of QelNet_CreateObserved until it is removed (QELNET_PEN_REMOVED) or
   forgotten. An index past the last is QELNET_E_ARGUMENT. Neither asks the library. */
QELNET_API int32_t QELNET_CALL QelNet_TrackedPens(void* component, uint32_t* count, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_TrackedPen(void* component, uint32_t index, void** pen, int32_t* code);

/* Sets the pen context that the pen event forwarder is told with every later event of a
   tracked pen of an observed component (null: none), so that the receiver finds its own object
   for the pen without a look-up. The component only keeps the value and never follows it:
   what it names stays the caller's. A value may still arrive after the caller has let go of
   what it named (events queued before a release handed to the creating thread reach the
   forwarder while that release runs), so the receiver must tell a value it has let go from a
   live one. Asks nothing of the library. A null pen is QELNET_E_ARGUMENT. On the creating
   thread. */
QELNET_API int32_t QELNET_CALL QelNet_SetPenContext(void* pen, void* penContext, int32_t* code);

/* Of a tracked pen, without asking the library: whether it is connected, and its
   name as the library last gave it (on announcement and reconnection), in the two-call
   convention of QelNet_ErrorDescription. */
QELNET_API int32_t QELNET_CALL QelNet_IsPenConnected(void* pen, QelNetBool* connected, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_GetPenName(void* pen, char* buffer, uint32_t size, uint32_t* length);

/* Takes a tracked pen out of the component's list and releases it with its handles, whatever
   its state; no event is told. The pen is invalid afterwards, also when a release of its
   handles fails (its failure is returned). A pen the component does not track is
   QELNET_E_ARGUMENT. On the creating thread; a pen forgotten while a notification flush runs
   there is released once that flush has ended. */
QELNET_API int32_t QELNET_CALL QelNet_ForgetPen(void* component, void* pen, int32_t* code);

/* Neither walks the pens: the count is kept as their events arrive, and the look-up ends at
   the first connected pen. */
QELNET_API int32_t QELNET_CALL QelNet_ConnectedPens(void* component, uint32_t* count, int32_t* code);
/* *pen is null when no pen is connected. */
QELNET_API int32_t QELNET_CALL QelNet_FirstConnectedPen(void* component, void** pen, int32_t* code);

/* Records that pen entries read: the library's values in its order, natural alignment. */
typedef struct QelNetPenRange {
    uint16_t min;
    uint16_t max;
} QelNetPenRange;

typedef struct QelNetPenPositioning {
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
} QelNetPenPositioning;

typedef struct QelNetPenTestStatus {
    uint8_t status;
    QelNetBool flag;
} QelNetPenTestStatus;

/* Values and settings of a pen returned by QelNet_FirstConnectedPen or QelNet_TrackedPen, each asked of the
   library: QelNet_PenIdNumber, QelNet_PenBatteryRemainingCapacity, ... as PenEntries.h lists
   them. A null pen or value pointer is QELNET_E_ARGUMENT. */
#define QELNET_PEN_GETTER(Name, CType, Member, Function)                                                               \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, CType* value, int32_t* code);
#define QELNET_PEN_SETTER(Name, CType, Member, Function)                                                               \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, CType value, int32_t* code);
#define QELNET_PEN_COMMAND(Name, Member, Function)                                                                     \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, int32_t* code);
#define QELNET_PEN_INDEXED_GETTER(Name, KeyType, CType, Member, Function)                                              \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, KeyType key, CType* value, int32_t* code);
#define QELNET_PEN_INDEXED_SETTER(Name, KeyType, CType, Member, Function)                                              \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, KeyType key, CType value, int32_t* code);
#include "PenEntries.h"

/* Writes size bytes to a pen returned by QelNet_TrackedPen or QelNet_FirstConnectedPen: a
   library buffer with id bufferId and a copy of the bytes, closed again before the return,
   whatever the library answered. The library acknowledges the write later, with
   QELNET_PEN_WRITE_ACK and that id. A null pen, or null data with a size, is
   QELNET_E_ARGUMENT; so is a size that the library's buffer does not hold exactly (its
   record says how much it gave), and then nothing is copied or sent. */
QELNET_API int32_t QELNET_CALL QelNet_PenWrite(void* pen, const uint8_t* data, uint32_t size, uint32_t bufferId,
                                               int32_t* code);

/* Requests and images, each owned by the caller until QelNet_ReleaseRequest, which may be
   called on any thread. A request holds dataSize bytes of data (at most 65535, the library's
   limit: a greater size is QELNET_E_ARGUMENT). An image is the request that the library makes
   when a pen is asked for one, offset before size; it can be sent as a request too. A null
   out pointer is QELNET_E_ARGUMENT, and *request or *image stays null on any failure. A
   failing release has still released everything. */
QELNET_API int32_t QELNET_CALL QelNet_CreateRequest(uint32_t dataSize, void** request, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_ReleaseRequest(void* request, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenRequest(void* pen, void* request, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenGetImage(void* pen, uint16_t offset, uint16_t size, void** image,
                                                  int32_t* code);

/* Downloads size bytes at data to the pen at address, through a library buffer made, filled
   and closed by the call; the caller keeps data. Null data is allowed only with size 0. A
   size the library's buffer does not hold exactly is QELNET_E_ARGUMENT, as for
   QelNet_PenWrite. */
QELNET_API int32_t QELNET_CALL QelNet_PenDfuDownload(void* pen, const uint8_t* data, uint32_t size, uint32_t address,
                                                     int32_t* code);

/* The way back to a component's creating thread for work that waits there: QelNet_PostResume,
   on any thread, posts to the component's hidden teardown window a message that, when the
   creating thread dispatches it, calls the resume forwarder with context, behind the messages
   already queued for that thread. The message is lost when the component is released first,
   so whoever posts keeps the work that waits and ends it on a release. A post the queue refuses
   is QELNET_E_WIN32. The forwarder is called only with the component's own context (the one
   QelNet_CreateObserved was given; null for QelNet_Create), on its creating thread: a message
   that names any other context, whoever posted it, runs nothing. It must not unwind. */
typedef void(QELNET_CALL* QelNetResume)(void* context);
QELNET_API int32_t QELNET_CALL QelNet_SetResumeForwarder(QelNetResume forwarder);
QELNET_API int32_t QELNET_CALL QelNet_PostResume(void* component, void* context, int32_t* code);

/* The way back to a thread for a synchronization context of the .NET side, which outlives the
   components made under it: QelNet_CreateContextWindow makes a hidden window of the calling
   thread (*window stays null on any failure); QelNet_PostToContextWindow, on any thread, posts
   to it a message that, when that thread dispatches it, calls the context forwarder with
   context, behind the messages already queued for the thread, and wakes a QelNet_WaitMessage
   there. A post the queue refuses, or one to a window that has gone, is QELNET_E_WIN32 (with
   ERROR_INVALID_WINDOW_HANDLE for the latter). QelNet_DestroyContextWindow, on the window's own
   thread, destroys it; messages still queued for it go with it. The forwarder is called with
   whatever context a post names, also for a message that another program posted: it must check
   the context. It must not unwind. */
typedef void(QELNET_CALL* QelNetContextWork)(void* context);
QELNET_API int32_t QELNET_CALL QelNet_SetContextForwarder(QelNetContextWork forwarder);
QELNET_API int32_t QELNET_CALL QelNet_CreateContextWindow(void** window, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PostToContextWindow(void* window, void* context, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_DestroyContextWindow(void* window, int32_t* code);

/* The library's text for a result code, two-call convention: with a null buffer
   *length receives the length; then a buffer of that size is filled. A length of 0
   needs no second call: a null buffer with a null length pointer is refused, also
   for a size of 0. Any thread.
   The component's own code 0x80070006 (no handle, or none held) has a text of its own. */
QELNET_API int32_t QELNET_CALL QelNet_ErrorDescription(int32_t error, char* buffer, uint32_t size, uint32_t* length);

/* Message loop for hosts without one, on the calling thread. */
/* Dispatches every message pending now; *dispatched receives how many. *quit: whether WM_QUIT was taken. */
QELNET_API int32_t QELNET_CALL QelNet_DispatchPending(uint32_t* dispatched, QelNetBool* quit);
/* Waits up to timeoutMs for a message; *arrived: whether one is pending, also one that a peek
   has seen and left in the queue. */
QELNET_API int32_t QELNET_CALL QelNet_WaitMessage(uint32_t timeoutMs, QelNetBool* arrived);
/* Waits for the next message as GetMessageA does and dispatches it: the step of a loop like the
   one every Windows host runs, with no peek that finds nothing. *dispatched receives 1 when a
   message was dispatched; *quit: whether WM_QUIT was taken. */
QELNET_API int32_t QELNET_CALL QelNet_GetAndDispatchOne(uint32_t* dispatched, QelNetBool* quit);

#ifdef __cplusplus
}
#endif

#endif
