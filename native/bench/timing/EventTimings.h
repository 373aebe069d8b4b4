/*
 * Timings of the cross-thread notification road, for a plain harness that
 * runs wherever the component runs (Windows' own USER32 included) and calls
 * these entries from native or managed code.
 *
 * The cross-thread entries stream count messages from a thread of their own
 * to the calling thread, which gets and dispatches them with
 * GetMessageA/DispatchMessageA (or the loop it is given), and write the wall
 * time per message to *nanoseconds. inFlight 1 times each message alone, from
 * its post until its handler has returned. More, the posting thread posts
 * backlogs of inFlight messages while the calling thread waits, untimed, and
 * the calling thread then dispatches each backlog, timed: its own work per
 * message from a full queue, with no wake and no lock shared with the poster
 * while the clock runs. The one-thread entries post and dispatch on
 * the calling thread, one message at a time, with no thread switch: the
 * component's own work per event and the messaging's, apart from any wake.
 * Each entry returns 0, or a negative QelTimings_ status.
 */
#ifndef QELTIMINGS_EVENTTIMINGS_H
#define QELTIMINGS_EVENTTIMINGS_H

#include <stdint.h>

#if defined(_WIN32)
#define QELTIMINGS_API __declspec(dllexport)
#else
#define QELTIMINGS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QELTIMINGS_E_ARGUMENT = -1, /* count or inFlight is 0, or a null out pointer */
    QELTIMINGS_E_WINDOW = -2,   /* a window could not be made */
    QELTIMINGS_E_POST = -3,     /* a post failed, or the loop took WM_QUIT, before count were dispatched */
    QELTIMINGS_E_LIBRARY = -4,  /* the library refused a call */
    QELTIMINGS_E_HANDLER = -5,  /* not every event reached its handler */
    QELTIMINGS_E_HANDLES = -6,  /* the run left library handles open */
    QELTIMINGS_E_UNEXPECTED = -7
};

/* The pen events the harness makes the library send. */
enum {
    QELTIMINGS_RECONNECT = 0, /* the pen reconnects: it reads its identifier and name again */
    QELTIMINGS_DISCONNECT = 1,
    QELTIMINGS_RAW_DATA = 2 /* the pen sends QELTIMINGS_RAW_DATA_SIZE bytes, byte i being i, as the end of its data */
};

#define QELTIMINGS_RAW_DATA_SIZE 64

/* The bare road: PostMessageA to a window of the calling thread, whose
   procedure only returns. */
QELTIMINGS_API int32_t QelTimings_RawRoundTrip(uint32_t count, uint32_t inFlight, double* nanoseconds);

/* The library posts pen events of kind for pen penId, from a thread of its
   own, to whatever the calling thread has registered for that pen (a
   Tavrex.Pen.QelNet, say). *libraryCalls receives the library calls made
   meanwhile, per event: the receiver's, as the posting thread makes only
   control calls, which are not counted. */
QELTIMINGS_API int32_t QelTimings_PenEvents(uint64_t penId, int32_t kind, uint32_t count, uint32_t inFlight,
                                            double* nanoseconds, double* libraryCalls);

/* The same road to the component's native pen handler: a fresh library with
   one pen, the component's pen manager and notifier on the calling thread and
   a plain function as the handler (for raw data, the pen observer that a
   PenManager's forwarder stands in for, which reads every byte). Resets the
   simulated library before and after, so no other user of it may hold objects
   meanwhile. */
QELTIMINGS_API int32_t QelTimings_NativePenEvents(int32_t kind, uint32_t count, uint32_t inFlight, double* nanoseconds,
                                                  double* libraryCalls);

/* One thread, the bare road: PostMessageA to a window of the calling thread,
   PeekMessageA and DispatchMessageA to a procedure that only returns. */
QELTIMINGS_API int32_t QelTimings_OneThreadRoundTrip(uint32_t count, double* nanoseconds);

/* One thread, a pen event: the library posts it on the calling thread, which
   takes and dispatches it with PeekMessageA and DispatchMessageA, to whatever
   the calling thread has registered for pen penId. */
QELTIMINGS_API int32_t QelTimings_OneThreadPenEvents(uint64_t penId, int32_t kind, uint32_t count, double* nanoseconds,
                                                     double* libraryCalls);

/* The same to the component's native pen handler, as QelTimings_NativePenEvents. */
QELTIMINGS_API int32_t QelTimings_OneThreadNativePenEvents(int32_t kind, uint32_t count, double* nanoseconds,
                                                           double* libraryCalls);

/* Runs the calling thread's message loop until it takes WM_QUIT; 0 then, else
   a negative QelTimings_ status. */
typedef int32_t (*QelTimingsLoop)(void);

/* The native loop that every Windows host runs: GetMessageA and
   DispatchMessageA until WM_QUIT. */
QELTIMINGS_API int32_t QelTimings_GetMessageLoop(void);

/* The bare road through the loop given: its window's procedure counts the
   messages and posts WM_QUIT after the last, so that any loop that dispatches
   until it takes WM_QUIT can be timed, the managed ones included. */
QELTIMINGS_API int32_t QelTimings_RawRoundTripThrough(uint32_t count, uint32_t inFlight, QelTimingsLoop loop,
                                                      double* nanoseconds);

/* The platform's floor, per operation: *call one system call that wakes
   nobody (Linux: a futex wake; Windows: setting an event nobody waits for,
   under Wine one call to its server), and *pingPong one round trip between
   two threads that wake each other (Linux: two eventfds; Windows: two
   auto-reset events). */
QELTIMINGS_API int32_t QelTimings_Floors(uint32_t count, double* call, double* pingPong);

#ifdef __cplusplus
}
#endif

#endif
