#include "qel/CEventNotifier.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Qelcore.h"
#include "qel/CEvent.h"
#include "qel/CException.h"
#include "qel/IEventSink.h"
#include "qel/WindowClass.h"

namespace qel {

namespace {

// The notifier of each notification window. A window procedure runs on its
// window's thread, but a notifier may be destroyed on another thread once its
// own has ended (a finaliser's teardown), so the table is process-wide. It is
// never destroyed: no thread's or the process's exit tears it down under a
// late window procedure.
class CNotifierWindows {
public:
    void Add(HWND hWnd, CEventNotifier* pNotifier) {
        const std::lock_guard lock(m_mutex);
        m_notifiers[hWnd] = pNotifier;
    }
    void Remove(HWND hWnd) {
        const std::lock_guard lock(m_mutex);
        m_notifiers.erase(hWnd);
    }
    CEventNotifier* Find(HWND hWnd) {
        const std::lock_guard lock(m_mutex);
        const auto notifier = m_notifiers.find(hWnd);
        return notifier == m_notifiers.end() ? nullptr : notifier->second;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<HWND, CEventNotifier*> m_notifiers;
};

CNotifierWindows& NotifierWindows() {
    static auto* const pWindows = new CNotifierWindows;
    return *pWindows;
}

// Whether hEvent may be taken over as an event. Taking over closes the handle,
// so a forged notification must not make the notifier close a handle of
// another kind or one that is already closed; the library reports those as
// invalid. Any other failure leaves the handle to CEvent, which closes it.
bool CarriesEvent(void* hEvent) {
    if (hEvent == nullptr) {
        return false;
    }
    _QEL_EVENT* pRecord = nullptr;
    return QEL_EventPtr(hEvent, &pRecord) != QEL_E_INVALID_HANDLE;
}

// Closes the event of a notification that no sink receives.
void CloseUnread(void* hEvent) noexcept {
    try {
        CEvent event(hEvent);
    } catch (...) {
        // Nothing to deliver and no one to tell: the notification is dropped.
    }
}

void* EventOf(WPARAM wParam) { return reinterpret_cast<void*>(wParam); }

LPARAM AddressOf(const IEventSink& sink) { return reinterpret_cast<LPARAM>(&sink); }

} // namespace

CEventNotifier::CEventNotifier() : m_hWnd(nullptr) {}

CEventNotifier::~CEventNotifier() { Destroy(); }

bool CEventNotifier::Create(HINSTANCE hInst) {
    const char* className = RegisterWndClass(hInst);
    m_hWnd = CreateWindowExA(0, className, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInst, nullptr);
    if (m_hWnd != nullptr) {
        NotifierWindows().Add(m_hWnd, this);
    }
    return m_hWnd != nullptr;
}

void CEventNotifier::Destroy() {
    if (m_hWnd == nullptr) {
        return;
    }
    NotifierWindows().Remove(m_hWnd);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void* CEventNotifier::Register(IEventSink& sink) {
    m_registered.insert(&sink);
    void* hRegistration = nullptr;
    const auto result =
        QEL_RegisterNotification(sink, m_hWnd, kNotificationMessage, AddressOf(sink), &hRegistration);
    if (result < 0) {
        m_registered.erase(&sink);
        throw CException(result);
    }
    return hRegistration;
}

void CEventNotifier::Unregister(IEventSink& sink) {
    if (const auto failure = Flush(sink, true)) {
        std::rethrow_exception(failure);
    }
}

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
    while (m_hWnd != nullptr && PeekMessageA(&msg, m_hWnd, kNotificationMessage, kNotificationMessage,
                                             PM_REMOVE | PM_NOYIELD)) {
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

void CEventNotifier::Deliver(WPARAM wParam, LPARAM lParam) noexcept {
    void* hEvent = EventOf(wParam);
    if (!CarriesEvent(hEvent)) {
        return;
    }
    // Compared, never followed, until it is known to name one of our sinks.
    auto* pSink = reinterpret_cast<IEventSink*>(lParam);
    if (m_registered.contains(pSink)) {
        try {
            CEvent event(hEvent);
            pSink->OnEvent(event);
        } catch (...) {
            // A handler's failure ends that notification only; the sink stays registered.
        }
    } else if (m_leaving.contains(pSink)) {
        try {
            CEvent event(hEvent);
            pSink->Cleanup(event);
        } catch (...) {
            // Looked up again: the clean-up may have started other flushes.
            const auto leaving = m_leaving.find(pSink);
            if (leaving != m_leaving.end() && !leaving->second) {
                leaving->second = std::current_exception();
            }
        }
    } else {
        CloseUnread(hEvent);
    }
}

const char* CEventNotifier::RegisterWndClass(HINSTANCE hInst) {
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = WindowProc;
    wndClass.hInstance = hInst;
    wndClass.lpszClassName = kClassName;
    if (!EnsureWindowClass(wndClass)) {
        throw static_cast<std::uint32_t>(GetLastError());
    }
    return kClassName;
}

LRESULT CALLBACK CEventNotifier::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message != kNotificationMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    if (auto* const pNotifier = NotifierWindows().Find(hWnd)) {
        pNotifier->Deliver(wParam, lParam);
    } else if (CarriesEvent(EventOf(wParam))) {
        CloseUnread(EventOf(wParam)); // a window of the class that no notifier owns
    }
    return 0;
}

} // namespace qel
