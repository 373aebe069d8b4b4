/*
 * The native half of Tavrex.Pen.QelNet, as a flat C ABI for the .NET assembly.
 *
 * Every entry catches every exception and returns a status kind; where the
 * kind carries a number, it is written to *code (code may be null):
 *   QELNET_OK             success; *code untouched
 *   QELNET_E_LIBRARY      a library failure; *code is its (negative) result
 *   QELNET_E_WIN32        the window class could not be registered; *code is the Windows error number
 *   QELNET_E_NO_MEMORY    out of memory
 *   QELNET_E_HANDLER      an application handler threw (reported by the managed forwarder)
 *   QELNET_E_ARGUMENT     a null instance or out pointer was passed
 *   QELNET_E_UNEXPECTED   any other C++ exception
 * No C++ exception ever leaves an entry. Every entry except the message-loop
 * ones, QelNet_ErrorDescription, QelNet_SetForwarders,
 * QelNet_SetContainedFailureForwarder, QelNet_PostTeardown and
 * QelNet_ReleaseOrphanedTeardowns must be called on the thread that created the notifier, as the objects
 * behind them are not locked.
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

/* A managed forwarder: invokes the current instance's handler field. Returns 0,
   or non-zero when the handler threw (the managed side keeps the exception). */
typedef int32_t(QELNET_CALL* QelNetForwarder)(void);

/* Sets the three forwarders that the native pen callbacks call. Once per process,
   before the first manager is created; any thread. */
QELNET_API int32_t QELNET_CALL QelNet_SetForwarders(QelNetForwarder onNewPen, QelNetForwarder onPenDisconnect,
                                                   QelNetForwarder onPenReconnect);

/* Where a contained failure happened (the third argument of QelNetContainedFailure). */
enum {
    QELNET_AT_EVENT_RECORD = 1, /* a notification's event record could not be fetched: no handler ran */
    QELNET_AT_ON_EVENT = 2,     /* a pen's or the manager's event handling failed (a new pen's set-up, a
                                   reconnected pen's identifier, ...); application handlers' own exceptions
                                   are reported by the managed side instead */
    QELNET_AT_EVENT_CLOSE = 3,  /* a notification's event could not be closed after its handling */
    QELNET_AT_FLUSH = 4         /* discarding a leaving object's queued notifications failed */
};

/* Told of a failure that the component contained while it dispatched a notification,
   where no caller could hear of it: the status kind and code as an entry would return
   them, and where it happened. Called on the thread that dispatched; it must not unwind. */
typedef void(QELNET_CALL* QelNetContainedFailure)(int32_t status, int32_t code, int32_t where);

/* Sets the forwarder of contained failures (null: none). Any thread. */
QELNET_API int32_t QELNET_CALL QelNet_SetContainedFailureForwarder(QelNetContainedFailure forwarder);

/* A new notifier with its hidden window, created for the module's instance.
   *created tells whether the window could be made; when it is 0, *code is the Windows
   error of the refused window, and the notifier still needs QelNet_NotifierDelete. */
QELNET_API int32_t QELNET_CALL QelNet_NotifierCreate(void** notifier, int32_t* created, int32_t* code);
/* Destroys the notifier's window (if any). */
QELNET_API int32_t QELNET_CALL QelNet_NotifierDestroy(void* notifier, int32_t* code);
/* Deletes the notifier. */
QELNET_API int32_t QELNET_CALL QelNet_NotifierDelete(void* notifier, int32_t* code);

/* Opens the pen manager (not id-tolerant), builds the tracking manager on it
   and the notifier, and hands it the three pen callbacks. */
QELNET_API int32_t QELNET_CALL QelNet_ManagerCreate(void* notifier, void** manager, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_ManagerPopulate(void* manager, int32_t* code);
/* Deletes the tracking manager and every pen it tracks. */
QELNET_API int32_t QELNET_CALL QelNet_ManagerDelete(void* manager, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_ConnectedPens(void* manager, uint32_t* count, int32_t* code);
/* *pen is null when no pen is connected. */
QELNET_API int32_t QELNET_CALL QelNet_FirstConnectedPen(void* manager, void** pen, int32_t* code);

/* Values of a pen returned by QelNet_FirstConnectedPen, each asked of the library. */
QELNET_API int32_t QELNET_CALL QelNet_PenIdNumber(void* pen, uint64_t* number, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenBatteryRemainingCapacity(void* pen, uint8_t* value, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenStrokesMemoryFree(void* pen, uint32_t* value, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenStrokesMemoryUsed(void* pen, uint32_t* value, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenAutoPowerOffDelay(void* pen, uint16_t* value, int32_t* code);
QELNET_API int32_t QELNET_CALL QelNet_PenSetAutoPowerOffDelay(void* pen, uint16_t value, int32_t* code);

/* The library's text for a result code, two-call convention: with a null buffer
   *length receives the length; then a buffer of that size is filled. Any thread.
   The component's own code 0x80070006 (no handle, or none held) has a text of its own. */
QELNET_API int32_t QELNET_CALL QelNet_ErrorDescription(int32_t error, char* buffer, uint32_t size, uint32_t* length);

/* Teardown off the creating thread (the finaliser, or Dispose elsewhere): the objects are released on
   the creating thread, never while it may dispatch. *posted 0: the window is gone with its thread, and
   the caller deletes both itself with the entries above, on any thread. QELNET_E_WIN32 from the post:
   the objects must be left alone, as their thread may still use them. A posted teardown whose thread
   ends before dispatching it is released by QelNet_ReleaseOrphanedTeardowns (and at process exit,
   outside Windows). */
/* On the creating thread: a hidden window of the component's own that performs one teardown. */
QELNET_API int32_t QELNET_CALL QelNet_TeardownWindowCreate(void** window, int32_t* code);
/* Any thread: the window's thread deletes manager, destroys and deletes notifier (either may be null), then the window. */
QELNET_API int32_t QELNET_CALL QelNet_PostTeardown(void* window, void* manager, void* notifier, int32_t* posted,
                                                  int32_t* code);
/* Any thread: releases, on the calling thread, the posted teardowns whose window has gone with its
   thread before it ran them; *released receives how many. Their failures are dropped, as for any
   posted teardown. */
QELNET_API int32_t QELNET_CALL QelNet_ReleaseOrphanedTeardowns(uint32_t* released);
/* On the creating thread: *mustPost is 1 when the manager and notifier cannot be
   released now because a notification flush runs below the caller (a handler
   called from inside an unregistration); the caller then posts the teardown. */
QELNET_API int32_t QELNET_CALL QelNet_ReleaseMustWait(int32_t* mustPost);
/* On the creating thread, after a teardown there by the entries above: destroys the window unused. */
QELNET_API int32_t QELNET_CALL QelNet_TeardownWindowDestroy(void* window, int32_t* code);

/* Message loop for hosts without one, on the calling thread. */
/* Dispatches every message pending now; *dispatched receives how many. *quit is 1 when WM_QUIT was taken. */
QELNET_API int32_t QELNET_CALL QelNet_DispatchPending(uint32_t* dispatched, int32_t* quit);
/* Waits up to timeoutMs for a message; *arrived is 1 when one is pending. */
QELNET_API int32_t QELNET_CALL QelNet_WaitMessage(uint32_t timeoutMs, int32_t* arrived);

#ifdef __cplusplus
}
#endif

#endif
