#pragma once

#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "Win32Api.h"

namespace qel {

class IEventSink;

// Owns the hidden window to which the library posts its notifications, and
// turns each posted notification into a call on the sink it names.
//
// A notification's LPARAM is the address of a sink, and any program may post
// to a window, so the notifier never calls through an LPARAM that names no
// sink registered with it: it keeps the set of its sinks, and the window
// procedure finds its notifier by the window.
//
// One thread: the window's. Nothing locks.
class CEventNotifier {
public:
    // Posted by the library for every event of a registered sink: WPARAM a new
    // event handle owned by the receiver, LPARAM the sink's address.
    static constexpr UINT kNotificationMessage = WM_APP + 1000;
    static constexpr const char kClassName[] = "Tavrex::Qel::EventNotifier";

    // pContext says whose failures the notifier contains: it is handed, as it
    // is, to the contained-failure hook with each of them, and never followed.
    explicit CEventNotifier(void* pContext = nullptr);
    CEventNotifier(const CEventNotifier&) = delete;
    CEventNotifier& operator=(const CEventNotifier&) = delete;
    ~CEventNotifier();

    // Creates the hidden window for the module hInst; false when the window
    // could not be created. A window class that cannot be registered raises
    // CWindowsError with the GetLastError value.
    bool Create(HINSTANCE hInst);
    // Destroys the window, if there is one. Registered sinks stay registered.
    void Destroy();

    // Registers sink with the library for this window; the caller owns the
    // returned registration handle. Raises CException on failure, and
    // CException(0x80070006) for a registration that succeeds without a
    // handle: the sink could never end it, and is not registered.
    void* Register(IEventSink& sink);
    // Called once the sink's registration is closed: takes every notification
    // of this window out of the queue, hands the sink's own to its Cleanup and
    // delivers the others at once. The flush always runs to the end, so that
    // no queued notification names the sink afterwards; the first failure of
    // the sink's clean-up is raised then. A notification of the sink whose
    // event cannot be taken over (a null one included) is such a failure.
    void Unregister(IEventSink& sink);

    void* Context() const { return m_pContext; }

    // The window's thread, as it ends: its queue goes with it, so every
    // notification still queued for the window is handed to its sink's
    // Cleanup (closed unread when it names no sink), and the window is
    // destroyed, after which the library closes what it would have posted.
    // Calls no handler, and tells nobody of a failure: nobody is left to hear.
    void Drain() noexcept;

    // Whether a flush of any notifier runs on the calling thread. Handlers then
    // run inside that flush, so a notifier or sink must not be deleted from
    // them: the flush goes on with them once the handler returns.
    static bool Flushing();

private:
    friend class IEventSink;

    static const char* RegisterWndClass(HINSTANCE hInst);
    // Returns 0 for every notification; nothing raised below it leaves it.
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    // A notification's event as its one fetch of the record found it.
    struct SNotifiedEvent;

    // Delivers one notification: OnEvent for a registered sink, Cleanup for a
    // sink that is being flushed; for any other the event is closed unread.
    // Each fetches the event's record once, and a sink is called only for an
    // event whose record was fetched. A failure outside a flush has no caller
    // to reach: it goes to the contained-failure hook.
    void Deliver(WPARAM wParam, LPARAM lParam) noexcept;
    static SNotifiedEvent Fetch(WPARAM wParam) noexcept;
    // Touches no member once OnEvent has run: the handler may have deleted
    // the notifier, so its context comes along as a value.
    static void DeliverTo(IEventSink& sink, const SNotifiedEvent& notified, void* pContext) noexcept;
    // Returns the failure, for the flush to raise.
    static std::exception_ptr HandToCleanup(IEventSink& sink, const SNotifiedEvent& notified) noexcept;
    // A failing close is reported with pContext.
    static void CloseUnread(const SNotifiedEvent& notified, void* pContext) noexcept;
    // Raises why the notified event cannot be delivered, after closing it
    // when the handle is a genuine event.
    [[noreturn]] static void Refuse(const SNotifiedEvent& notified);
    // The flush of Unregister; bCleanup false closes the sink's events unread.
    // Returns the first failure of the sink's clean-up.
    std::exception_ptr Flush(IEventSink& sink, bool bCleanup);
    // Flush for a sink whose handlers can no longer run: its object is being
    // torn down below the class that implements Cleanup.
    void Abandon(IEventSink& sink) noexcept;
    // For a sink that goes: whatever became of its registration, no later
    // notification may be delivered to its address.
    void Forget(const IEventSink& sink) noexcept;

    void* const m_pContext;
    HWND m_hWnd;
    std::unordered_set<const IEventSink*> m_registered;
    // Sinks whose flush is running, each with the first failure of its clean-up.
    // A notification for one of them that a nested flush dispatches still goes
    // to its Cleanup, never to its OnEvent.
    std::unordered_map<const IEventSink*, std::exception_ptr> m_leaving;
};

} // namespace qel
