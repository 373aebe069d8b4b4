#include "qel/CEventNotifier.h"

#include <cstdint>

#include "Qelcore.h"
#include "qel/CEvent.h"
#include "qel/CException.h"
#include "qel/CWindowsError.h"
#include "qel/ContainedFailure.h"
#include "qel/IEventSink.h"
#include "qel/WindowClass.h"

namespace qel {

namespace {

// Where a notification window keeps its notifier, found by the window
// procedure with no lock and no look-up: the window's user data, null for a
// window of the class that no notifier made. The class keeps its registered
// shape, with no extra window bytes.
constexpr int kNotifierSlot = GWLP_USERDATA;

// Runs action; returns what it raised, for reporting once the handler of
// the exception has been left.
template <typename TAction>
std::exception_ptr Attempt(TAction&& action) noexcept {
    try {
        action();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

LPARAM AddressOf(const IEventSink& sink) { return reinterpret_cast<LPARAM>(&sink); }

} // namespace

CEventNotifier::CEventNotifier(void* pContext) : m_pContext(pContext), m_hWnd(nullptr) {}

CEventNotifier::~CEventNotifier() { Destroy(); }

bool CEventNotifier::Create(HINSTANCE hInst) {
    const char* className = RegisterWndClass(hInst);
    m_hWnd = CreateWindowExA(0, className, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInst, nullptr);
    if (m_hWnd != nullptr) {
        SetWindowLongPtrA(m_hWnd, kNotifierSlot, reinterpret_cast<LONG_PTR>(this));
    }
    return m_hWnd != nullptr;
}

void CEventNotifier::Destroy() {
    if (m_hWnd == nullptr) {
        return;
    }
    // A window that outlives this call (one of an ended thread is gone
    // already; another thread's cannot be destroyed from here) must not
    // name a notifier that is going.
    SetWindowLongPtrA(m_hWnd, kNotifierSlot, 0);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void* CEventNotifier::Register(IEventSink& sink) {
    m_registered.insert(&sink);
    void* hRegistration = nullptr;
    const auto result = QEL_RegisterNotification(sink, m_hWnd, kNotificationMessage, AddressOf(sink), &hRegistration);
    if (result < 0 || hRegistration == nullptr) {
        m_registered.erase(&sink);
        throw CException(result < 0 ? result : kInvalidHandleCode);
    }
    return hRegistration;
}

void CEventNotifier::Unregister(IEventSink& sink) {
    if (const auto failure = Flush(sink, true)) {
        std::rethrow_exception(failure);
    }
}

void CEventNotifier::Forget(const IEventSink& sink) noexcept { m_registered.erase(&sink); }

void CEventNotifier::Abandon(IEventSink& sink) noexcept {
    try {
        Flush(sink, false);
    } catch (...) {
        // Only bookkeeping can fail here, before any message was taken.
    }
}

// Flushes running on this thread, nested ones included. A plain counter: it
// needs no destructor when the thread ends.
thread_local unsigned t_flushDepth = 0;

bool CEventNotifier::Flushing() { return t_flushDepth != 0; }

std::exception_ptr CEventNotifier::Flush(IEventSink& sink, bool bCleanup) {
    struct SDepth {
        SDepth() { ++t_flushDepth; }
        ~SDepth() { --t_flushDepth; }
        SDepth(const SDepth&) = delete;
        SDepth& operator=(const SDepth&) = delete;
    } depth;
    m_registered.erase(&sink);
    if (bCleanup) {
        m_leaving.emplace(&sink, nullptr);
    }
    // Without a window a null filter would take other windows' messages.
    MSG msg;
    while (m_hWnd != nullptr &&
           PeekMessageA(&msg, m_hWnd, kNotificationMessage, kNotificationMessage, PM_REMOVE | PM_NOYIELD)) {
        if (msg.message == WM_QUIT) {
            // A pending quit passes every filter once nothing else matches, so
            // the queue holds no more notifications. It belongs to the
            // application's own loop: put it back rather than swallow it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.lParam == AddressOf(sink)) {
            Deliver(msg.wParam, msg.lParam);
        } else {
            DispatchMessageA(&msg);
        }
    }
    auto leaving = m_leaving.extract(&sink);
    return leaving.empty() ? nullptr : leaving.mapped();
}

struct CEventNotifier::SNotifiedEvent {
    void* m_hEvent;              // null when there is no event to close
    const _QEL_EVENT* m_pRecord; // null when the record could not be fetched
    std::int32_t m_code;         // why not, when it could not
};

// Taking a handle over closes it, so a value that the library calls invalid
// (a forgery, or an event closed already) is never taken over: it may be
// someone else's handle. Any other failure leaves a genuine event, which is
// closed unread.
CEventNotifier::SNotifiedEvent CEventNotifier::Fetch(WPARAM wParam) noexcept {
    void* const hEvent = reinterpret_cast<void*>(wParam);
    if (hEvent == nullptr) {
        return {nullptr, nullptr, kInvalidHandleCode};
    }
    _QEL_EVENT* pRecord = nullptr;
    const auto result = QEL_EventPtr(hEvent, &pRecord);
    if (result == QEL_E_INVALID_HANDLE) {
        return {nullptr, nullptr, result};
    }
    if (result < 0) {
        return {hEvent, nullptr, result};
    }
    return {hEvent, pRecord, pRecord == nullptr ? kInvalidHandleCode : 0};
}

void CEventNotifier::Refuse(const SNotifiedEvent& notified) {
    if (notified.m_hEvent != nullptr) {
        // Closed while the failure leaves: a failing close is not what is reported.
        const CHandle unread(notified.m_hEvent);
        throw CException(notified.m_code);
    }
    throw CException(notified.m_code);
}

void CEventNotifier::Deliver(WPARAM wParam, LPARAM lParam) noexcept {
    // Compared, never followed, until it is known to name one of our sinks.
    auto* pSink = reinterpret_cast<IEventSink*>(lParam);
    if (m_registered.contains(pSink)) {
        DeliverTo(*pSink, Fetch(wParam), m_pContext);
    } else if (m_leaving.contains(pSink)) {
        if (const auto failure = HandToCleanup(*pSink, Fetch(wParam))) {
            // Looked up again: the clean-up may have started other flushes.
            const auto leaving = m_leaving.find(pSink);
            if (leaving != m_leaving.end() && !leaving->second) {
                leaving->second = failure;
            }
        }
    } else {
        CloseUnread(Fetch(wParam), m_pContext);
    }
}

void CEventNotifier::DeliverTo(IEventSink& sink, const SNotifiedEvent& notified, void* pContext) noexcept {
    // A handler's failure ends that notification only; the sink stays registered.
    std::exception_ptr handlerFailure;
    const auto failure = Attempt([&] {
        if (notified.m_pRecord == nullptr) {
            Refuse(notified);
        }
        const CEvent event(notified.m_hEvent, notified.m_pRecord);
        handlerFailure = Attempt([&] { sink.OnEvent(event); });
    });
    if (handlerFailure) {
        ReportContained(EContainedAt::OnEvent, pContext, handlerFailure);
    }
    if (failure) {
        ReportContained(notified.m_pRecord == nullptr ? EContainedAt::EventRecord : EContainedAt::EventClose, pContext,
                        failure);
    }
}

std::exception_ptr CEventNotifier::HandToCleanup(IEventSink& sink, const SNotifiedEvent& notified) noexcept {
    return Attempt([&] {
        if (notified.m_pRecord == nullptr) {
            Refuse(notified);
        }
        const CEvent event(notified.m_hEvent, notified.m_pRecord);
        sink.Cleanup(event);
    });
}

void CEventNotifier::CloseUnread(const SNotifiedEvent& notified, void* pContext) noexcept {
    if (notified.m_hEvent == nullptr) {
        return;
    }
    if (const auto failure = Attempt([&] { const CHandle unread(notified.m_hEvent); })) {
        ReportContained(EContainedAt::EventClose, pContext, failure);
    }
}

void CEventNotifier::Drain() noexcept {
    MSG msg;
    // A pending quit passes every filter once nothing else matches: the
    // queue holds no more notifications then.
    while (m_hWnd != nullptr &&
           PeekMessageA(&msg, m_hWnd, kNotificationMessage, kNotificationMessage, PM_REMOVE | PM_NOYIELD) &&
           msg.message != WM_QUIT) {
        // Compared, never followed, until it is known to name one of our sinks.
        auto* const pSink = reinterpret_cast<IEventSink*>(msg.lParam);
        const SNotifiedEvent notified = Fetch(msg.wParam);
        if (m_registered.contains(pSink) || m_leaving.contains(pSink)) {
            static_cast<void>(HandToCleanup(*pSink, notified));
        } else if (notified.m_hEvent != nullptr) {
            static_cast<void>(Attempt([&] { const CHandle unread(notified.m_hEvent); }));
        }
    }
    Destroy();
}

const char* CEventNotifier::RegisterWndClass(HINSTANCE hInst) {
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = WindowProc;
    wndClass.hInstance = hInst;
    wndClass.lpszClassName = kClassName;
    if (!EnsureWindowClass(wndClass)) {
        ThrowLastError("RegisterClassA");
    }
    return kClassName;
}

LRESULT CALLBACK CEventNotifier::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message != kNotificationMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    // Anyone in the process may set a window's user data: a notifier serves
    // only the window it made.
    auto* const pNotifier = reinterpret_cast<CEventNotifier*>(GetWindowLongPtrA(hWnd, kNotifierSlot));
    if (pNotifier != nullptr && pNotifier->m_hWnd == hWnd) {
        pNotifier->Deliver(wParam, lParam);
    } else {
        CloseUnread(Fetch(wParam), nullptr); // a window of the class that no notifier owns: no one's failure
    }
    return 0;
}

} // namespace qel
