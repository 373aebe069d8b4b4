// The timed roads. The posting thread stands for whoever posts on the real
// system: a plain sender for the bare road, the library for pen events (it
// posts from the thread that calls it, as a device library does from its
// own). The calling thread runs the plain loop that every Windows host runs.
#include "EventTimings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#if !defined(_WIN32)
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "QelSim.h"
#include "Win32Api.h"
#include "component/LManager.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/Manager.h"

using qelnet::EPenEvent;
using qelnet::LManager;
using qelnet::LPen;
using qelnet::SPenEvent;
using qelnet::SPenObserver;

namespace {

constexpr UINT kTimedMessage = qel::CEventNotifier::kNotificationMessage;
// Posted by a posting thread whose own post failed, so that the loop ends.
constexpr UINT kAbortMessage = WM_APP + 2;
constexpr std::uint64_t kPenId = 0x00a1b2c3d4e5f6a7;

LRESULT CALLBACK TimingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTimedMessage) {
        return static_cast<LRESULT>(wParam);
    }
    if (message == kAbortMessage) {
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A hidden window of the calling thread: the bare road's receiver, and where
// a failing posting thread sends the abort.
class CTimingWindow {
public:
    CTimingWindow() {
        static const char* const kClassName = "Qel.Timings.Window";
        const HINSTANCE hInstance = GetModuleHandleA(nullptr);
        WNDCLASSA wndClass{};
        if (!GetClassInfoA(hInstance, kClassName, &wndClass)) {
            wndClass.lpfnWndProc = TimingProc;
            wndClass.hInstance = hInstance;
            wndClass.lpszClassName = kClassName;
            RegisterClassA(&wndClass);
        }
        m_hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
    }
    ~CTimingWindow() {
        if (m_hWnd != nullptr) {
            DestroyWindow(m_hWnd);
        }
    }
    CTimingWindow(const CTimingWindow&) = delete;
    CTimingWindow& operator=(const CTimingWindow&) = delete;

    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

void DispatchPending() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

// Keeps the calling thread on one processor while it lives, then lets it go
// where it could before. Where the system refuses, the thread stays free.
class CPinnedThread {
public:
#if defined(_WIN32)
    explicit CPinnedThread(std::uint32_t processor)
        : m_previous(SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor)) {}
    ~CPinnedThread() {
        if (m_previous != 0) {
            SetThreadAffinityMask(GetCurrentThread(), m_previous);
        }
    }
    static std::uint32_t Current() { return static_cast<std::uint32_t>(GetCurrentProcessorNumber()); }
#else
    explicit CPinnedThread(std::uint32_t processor) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        m_bPinned = pthread_getaffinity_np(pthread_self(), sizeof m_previous, &m_previous) == 0 &&
                    pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~CPinnedThread() {
        if (m_bPinned) {
            pthread_setaffinity_np(pthread_self(), sizeof m_previous, &m_previous);
        }
    }
    static std::uint32_t Current() {
        const int processor = sched_getcpu();
        return processor < 0 ? 0 : static_cast<std::uint32_t>(processor);
    }
#endif
    CPinnedThread(const CPinnedThread&) = delete;
    CPinnedThread& operator=(const CPinnedThread&) = delete;

private:
#if defined(_WIN32)
    DWORD_PTR m_previous;
#else
    cpu_set_t m_previous{};
    bool m_bPinned = false;
#endif
};

// Posts count messages on a thread of its own, each once the receiver has
// allowed it: post() makes one message arrive for the receiver, or returns
// false, and then the receiver is sent hAbort's abort and the poster stops.
class CPoster {
public:
    // processor, when given, is the one processor the poster runs on.
    CPoster(std::uint32_t count, const std::function<bool()>& post, HWND hAbort,
            const std::uint32_t* processor = nullptr)
        : m_thread([this, count, &post, hAbort, pinned = processor != nullptr, cpu = processor ? *processor : 0] {
              std::optional<CPinnedThread> here;
              if (pinned) {
                  here.emplace(cpu);
              }
              Run(count, post, hAbort);
          }) {}
    ~CPoster() {
        m_stopped.store(true, std::memory_order_release);
        m_thread.join();
    }
    CPoster(const CPoster&) = delete;
    CPoster& operator=(const CPoster&) = delete;

    // Lets the poster go on until it has posted allowed messages in all.
    void Allow(std::uint32_t allowed) { m_allowed.store(allowed, std::memory_order_release); }
    // Waits until posted messages have been posted in all; false when a post failed.
    bool WaitPosted(std::uint32_t posted) const {
        while (m_posted.load(std::memory_order_acquire) < posted) {
            if (Failed()) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }

private:
    void Run(std::uint32_t count, const std::function<bool()>& post, HWND hAbort) {
        for (std::uint32_t posted = 0; posted < count; ++posted) {
            while (posted >= m_allowed.load(std::memory_order_acquire)) {
                if (m_stopped.load(std::memory_order_acquire)) {
                    return;
                }
                std::this_thread::yield();
            }
            if (!post()) {
                m_failed.store(true, std::memory_order_release);
                PostMessageA(hAbort, kAbortMessage, 0, 0);
                return;
            }
            m_posted.store(posted + 1, std::memory_order_release);
        }
    }

    std::atomic<std::uint32_t> m_allowed{0};
    std::atomic<std::uint32_t> m_posted{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

// Gets and dispatches until target timed messages are done in all, the
// poster allowed one more after each when allowEach; false when the loop
// ended or a post failed first.
using Dispatch = std::function<bool(CPoster& poster, std::uint32_t target, bool allowEach)>;

// The calling thread receives what post() makes arrive. One at a time
// (inFlight 1), each message is timed from its post until its handler has
// returned, the wake included. Streamed, the poster posts a backlog of
// inFlight messages while this thread waits, untimed, and this thread then
// dispatches the backlog, timed: the dispatching thread's own work per message
// from a full queue, with no wake and no lock shared with the poster while
// the clock runs. Both threads then keep to this thread's processor, taking
// turns, so that what the poster made is in that processor's cache: run side
// by side on two, their time depends on how often they meet on a lock and on
// how far apart the two processors are, which on a virtual machine changes
// from run to run.
int32_t TimeRoad(std::uint32_t count, std::uint32_t inFlight, const std::function<bool()>& post, HWND hAbort,
                 const Dispatch& dispatch, double* nanoseconds) {
    std::chrono::steady_clock::duration elapsed{};
    bool complete = true;
    if (inFlight == 1) {
        CPoster poster(count, post, hAbort);
        const auto start = std::chrono::steady_clock::now();
        poster.Allow(1);
        complete = dispatch(poster, count, true);
        elapsed = std::chrono::steady_clock::now() - start;
    } else {
        const std::uint32_t processor = CPinnedThread::Current();
        const CPinnedThread here(processor);
        CPoster poster(count, post, hAbort, &processor);
        for (std::uint32_t done = 0; complete && done < count;) {
            const std::uint32_t backlog = done + std::min(inFlight, count - done);
            poster.Allow(backlog);
            complete = poster.WaitPosted(backlog);
            if (complete) {
                const auto start = std::chrono::steady_clock::now();
                complete = dispatch(poster, backlog, false);
                elapsed += std::chrono::steady_clock::now() - start;
            }
            done = backlog;
        }
    }
    if (!complete) {
        return QELTIMINGS_E_POST;
    }
    *nanoseconds = std::chrono::duration<double, std::nano>(elapsed).count() / count;
    return 0;
}

// The road of post() through the native GetMessageA loop.
int32_t Stream(std::uint32_t count, std::uint32_t inFlight, const std::function<bool()>& post, double* nanoseconds) {
    const CTimingWindow control;
    if (control.Handle() == nullptr) {
        return QELTIMINGS_E_WINDOW;
    }
    std::uint32_t done = 0;
    const Dispatch dispatch = [&done](CPoster& poster, std::uint32_t target, bool allowEach) {
        MSG msg{};
        while (done < target && !poster.Failed() && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageA(&msg);
            if (msg.message != kTimedMessage) {
                continue;
            }
            ++done;
            if (allowEach) {
                poster.Allow(done + 1);
            }
        }
        return done == target;
    };
    return TimeRoad(count, inFlight, post, control.Handle(), dispatch, nanoseconds);
}

bool ValidRun(std::uint32_t count, std::uint32_t inFlight, const void* nanoseconds) {
    return count != 0 && inFlight != 0 && nanoseconds != nullptr;
}

bool ValidKind(std::int32_t kind) {
    return kind == QELTIMINGS_RECONNECT || kind == QELTIMINGS_DISCONNECT || kind == QELTIMINGS_RAW_DATA;
}

// Byte i is i, so that a handler can tell that every byte arrived.
constexpr std::array<std::uint8_t, QELTIMINGS_RAW_DATA_SIZE> kRawData = [] {
    std::array<std::uint8_t, QELTIMINGS_RAW_DATA_SIZE> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}();

QEL_RESULT PostPenEvent(std::uint64_t penId, std::int32_t kind) {
    switch (kind) {
    case QELTIMINGS_RECONNECT:
        return QelSim_ReconnectPen(penId, 1);
    case QELTIMINGS_DISCONNECT:
        return QelSim_DisconnectPen(penId);
    default:
        return QelSim_SendRawData(penId, kRawData.data(), static_cast<std::uint32_t>(kRawData.size()), 1);
    }
}

std::atomic<std::uint32_t> g_handled{0};

void CountHandled() { g_handled.fetch_add(1, std::memory_order_relaxed); }

// The sum of kRawData's bytes: what a handler that read every byte of every
// block adds up, per block.
constexpr std::uint64_t kRawDataSum = (QELTIMINGS_RAW_DATA_SIZE - 1) * QELTIMINGS_RAW_DATA_SIZE / 2;
std::uint64_t g_rawDataSum = 0;

// The native handler of raw data, in the place of a PenManager's forwarder:
// it reads every byte, as the managed road copies every byte.
void ReadRawData(void* /*pContext*/, LPen& /*pen*/, const SPenEvent& event) {
    if (event.m_kind != EPenEvent::RawData) {
        return;
    }
    for (std::uint32_t i = 0; i < event.m_size; ++i) {
        g_rawDataSum += event.m_pData[i];
    }
    CountHandled();
}

// Times one road of pen events penId, kind and count: nanoseconds and library calls per event.
using PenRoad =
    std::function<int32_t(std::uint64_t penId, std::int32_t kind, double* nanoseconds, double* libraryCalls)>;

// The component's manager and notifier on the calling thread, with the one
// simulated pen announced and tracked.
int32_t TimeNativeHandler(int32_t kind, std::uint32_t count, const PenRoad& road, double* nanoseconds,
                          double* libraryCalls) {
    if (QelSim_AddPen(kPenId, "Timing pen", 1) != QEL_OK) {
        return QELTIMINGS_E_LIBRARY;
    }
    qel::CEventNotifier notifier;
    if (!notifier.Create(GetModuleHandleA(nullptr))) {
        return QELTIMINGS_E_WINDOW;
    }
    LManager manager(qel::OpenManager(false), notifier);
    if (kind == QELTIMINGS_RAW_DATA) {
        manager.SetPenObserver(SPenObserver{&ReadRawData, nullptr});
    } else {
        manager.SetPenCallbacks(nullptr, &CountHandled, &CountHandled);
    }
    manager.Populate();
    DispatchPending();
    if (manager.ConnectedPens() != 1) {
        return QELTIMINGS_E_HANDLER;
    }
    g_handled = 0;
    g_rawDataSum = 0;
    const int32_t status = road(kPenId, kind, nanoseconds, libraryCalls);
    const bool everyByte = kind != QELTIMINGS_RAW_DATA || g_rawDataSum == kRawDataSum * count;
    if (status == 0 && (g_handled.load() != count || !everyByte)) {
        return QELTIMINGS_E_HANDLER;
    }
    return status;
}

// The native road of QelTimings_NativePenEvents and its one-thread twin,
// with a fresh library before and after.
int32_t TimeNativeRoad(int32_t kind, std::uint32_t count, const PenRoad& road, double* nanoseconds,
                       double* libraryCalls) {
    QelSim_Reset();
    int32_t status = QELTIMINGS_E_UNEXPECTED;
    try {
        status = TimeNativeHandler(kind, count, road, nanoseconds, libraryCalls);
    } catch (const qel::CException&) {
        status = QELTIMINGS_E_LIBRARY;
    } catch (...) {
        status = QELTIMINGS_E_UNEXPECTED;
    }
    if (status == 0 && QelSim_OpenHandles() != 0) {
        status = QELTIMINGS_E_HANDLES;
    }
    QelSim_Reset();
    return status;
}

// post() makes one message arrive for the calling thread, or returns false;
// each is taken and dispatched at once, on this thread.
int32_t OneThread(std::uint32_t count, const std::function<bool()>& post, double* nanoseconds) {
    MSG msg{};
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!post() || PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            return QELTIMINGS_E_POST;
        }
        DispatchMessageA(&msg);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    *nanoseconds = std::chrono::duration<double, std::nano>(elapsed).count() / count;
    return 0;
}

// The bare road's receiver for a loop that the harness does not run: it
// counts, lets the poster go on one at a time, and ends the loop once the
// count reaches its mark.
struct SCountedStream {
    std::uint32_t m_dispatched;
    std::uint32_t m_quitAt;
    CPoster* m_pAllowing; // null when streamed
};
SCountedStream g_counted{0, 0, nullptr};

LRESULT CALLBACK CountingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAbortMessage) {
        PostQuitMessage(0);
        return 0;
    }
    if (message != kTimedMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    const std::uint32_t done = ++g_counted.m_dispatched;
    if (g_counted.m_pAllowing != nullptr) {
        g_counted.m_pAllowing->Allow(done + 1);
    }
    if (done == g_counted.m_quitAt) {
        PostQuitMessage(0);
    }
    return 0;
}

double NanosecondsSince(std::chrono::steady_clock::time_point start, std::uint32_t count) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / count;
}

#if defined(_WIN32)
// A wake that nobody waits for: under Wine, one call to its server.
int32_t TimeFloors(std::uint32_t count, double* call, double* pingPong) {
    const HANDLE hIdle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hPing = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hPong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    int32_t status = hIdle != nullptr && hPing != nullptr && hPong != nullptr ? 0 : QELTIMINGS_E_UNEXPECTED;
    if (status == 0) {
        auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < count; ++i) {
            SetEvent(hIdle);
        }
        *call = NanosecondsSince(start, count);
        std::thread echo([&] {
            for (std::uint32_t i = 0; i < count; ++i) {
                WaitForSingleObject(hPing, INFINITE);
                SetEvent(hPong);
            }
        });
        start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < count; ++i) {
            SetEvent(hPing);
            WaitForSingleObject(hPong, INFINITE);
        }
        *pingPong = NanosecondsSince(start, count);
        echo.join();
    }
    for (const HANDLE hEvent : {hIdle, hPing, hPong}) {
        if (hEvent != nullptr) {
            CloseHandle(hEvent);
        }
    }
    return status;
}
#else
// A futex wake with no waiter: the cheapest system call that a wake costs.
int32_t TimeFloors(std::uint32_t count, double* call, double* pingPong) {
    int word = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < count; ++i) {
        syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    *call = NanosecondsSince(start, count);
    const int ping = eventfd(0, 0);
    const int pong = eventfd(0, 0);
    int32_t status = ping >= 0 && pong >= 0 ? 0 : QELTIMINGS_E_UNEXPECTED;
    if (status == 0) {
        // A failed read or write ends both sides' loops with a status.
        std::atomic<bool> failed{false};
        const auto pass = [&failed](int from, int to) {
            std::uint64_t value = 1;
            if (read(from, &value, sizeof value) != sizeof value || write(to, &value, sizeof value) != sizeof value) {
                failed.store(true);
            }
        };
        std::thread echo([&] {
            for (std::uint32_t i = 0; i < count && !failed.load(); ++i) {
                pass(ping, pong);
            }
        });
        start = std::chrono::steady_clock::now();
        const std::uint64_t one = 1;
        for (std::uint32_t i = 0; i < count && !failed.load(); ++i) {
            std::uint64_t value = 0;
            if (write(ping, &one, sizeof one) != sizeof one || read(pong, &value, sizeof value) != sizeof value) {
                failed.store(true);
            }
        }
        *pingPong = NanosecondsSince(start, count);
        echo.join();
        status = failed.load() ? QELTIMINGS_E_UNEXPECTED : 0;
    }
    for (const int fd : {ping, pong}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return status;
}
#endif

} // namespace

extern "C" {

QELTIMINGS_API int32_t QelTimings_RawRoundTrip(uint32_t count, uint32_t inFlight, double* nanoseconds) {
    if (!ValidRun(count, inFlight, nanoseconds)) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        const CTimingWindow receiver;
        const HWND hWnd = receiver.Handle();
        if (hWnd == nullptr) {
            return QELTIMINGS_E_WINDOW;
        }
        return Stream(
            count, inFlight, [hWnd] { return PostMessageA(hWnd, kTimedMessage, 1, 0) != FALSE; }, nanoseconds);
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

QELTIMINGS_API int32_t QelTimings_PenEvents(uint64_t penId, int32_t kind, uint32_t count, uint32_t inFlight,
                                            double* nanoseconds, double* libraryCalls) {
    if (!ValidRun(count, inFlight, nanoseconds) || libraryCalls == nullptr || !ValidKind(kind)) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        const std::function<bool()> post = [penId, kind] { return PostPenEvent(penId, kind) == QEL_OK; };
        const std::uint32_t callsBefore = QelSim_TotalCalls();
        const int32_t status = Stream(count, inFlight, post, nanoseconds);
        *libraryCalls = static_cast<double>(QelSim_TotalCalls() - callsBefore) / count;
        return status;
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

QELTIMINGS_API int32_t QelTimings_NativePenEvents(int32_t kind, uint32_t count, uint32_t inFlight, double* nanoseconds,
                                                  double* libraryCalls) {
    if (!ValidRun(count, inFlight, nanoseconds) || libraryCalls == nullptr) {
        return QELTIMINGS_E_ARGUMENT;
    }
    const PenRoad road = [count, inFlight](std::uint64_t penId, std::int32_t penKind, double* ns, double* calls) {
        return QelTimings_PenEvents(penId, penKind, count, inFlight, ns, calls);
    };
    return TimeNativeRoad(kind, count, road, nanoseconds, libraryCalls);
}

QELTIMINGS_API int32_t QelTimings_OneThreadRoundTrip(uint32_t count, double* nanoseconds) {
    if (!ValidRun(count, 1, nanoseconds)) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        const CTimingWindow receiver;
        const HWND hWnd = receiver.Handle();
        if (hWnd == nullptr) {
            return QELTIMINGS_E_WINDOW;
        }
        return OneThread(
            count, [hWnd] { return PostMessageA(hWnd, kTimedMessage, 1, 0) != FALSE; }, nanoseconds);
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

QELTIMINGS_API int32_t QelTimings_OneThreadPenEvents(uint64_t penId, int32_t kind, uint32_t count, double* nanoseconds,
                                                     double* libraryCalls) {
    if (!ValidRun(count, 1, nanoseconds) || libraryCalls == nullptr || !ValidKind(kind)) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        const std::uint32_t callsBefore = QelSim_TotalCalls();
        const int32_t status = OneThread(
            count, [penId, kind] { return PostPenEvent(penId, kind) == QEL_OK; }, nanoseconds);
        *libraryCalls = static_cast<double>(QelSim_TotalCalls() - callsBefore) / count;
        return status;
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

QELTIMINGS_API int32_t QelTimings_OneThreadNativePenEvents(int32_t kind, uint32_t count, double* nanoseconds,
                                                           double* libraryCalls) {
    if (!ValidRun(count, 1, nanoseconds) || libraryCalls == nullptr) {
        return QELTIMINGS_E_ARGUMENT;
    }
    const PenRoad road = [count](std::uint64_t penId, std::int32_t penKind, double* ns, double* calls) {
        return QelTimings_OneThreadPenEvents(penId, penKind, count, ns, calls);
    };
    return TimeNativeRoad(kind, count, road, nanoseconds, libraryCalls);
}

QELTIMINGS_API int32_t QelTimings_GetMessageLoop(void) {
    MSG msg{};
    BOOL got = FALSE;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        DispatchMessageA(&msg);
    }
    return got == 0 ? 0 : QELTIMINGS_E_POST;
}

QELTIMINGS_API int32_t QelTimings_RawRoundTripThrough(uint32_t count, uint32_t inFlight, QelTimingsLoop loop,
                                                      double* nanoseconds) {
    if (!ValidRun(count, inFlight, nanoseconds) || loop == nullptr) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        static const char* const kClassName = "Qel.Timings.CountingWindow";
        const HINSTANCE hInstance = GetModuleHandleA(nullptr);
        WNDCLASSA wndClass{};
        if (!GetClassInfoA(hInstance, kClassName, &wndClass)) {
            wndClass.lpfnWndProc = CountingProc;
            wndClass.hInstance = hInstance;
            wndClass.lpszClassName = kClassName;
            RegisterClassA(&wndClass);
        }
        const HWND hWnd =
            CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
        if (hWnd == nullptr) {
            return QELTIMINGS_E_WINDOW;
        }
        // The loop is entered once for the whole road one at a time, and
        // once for each backlog streamed.
        const std::function<bool()> post = [hWnd] { return PostMessageA(hWnd, kTimedMessage, 1, 0) != FALSE; };
        int32_t loopStatus = 0;
        g_counted = SCountedStream{0, 0, nullptr};
        const Dispatch dispatch = [&loopStatus, loop](CPoster& poster, std::uint32_t target, bool allowEach) {
            g_counted.m_quitAt = target;
            g_counted.m_pAllowing = allowEach ? &poster : nullptr;
            loopStatus = loop();
            return loopStatus == 0 && !poster.Failed() && g_counted.m_dispatched == target;
        };
        const int32_t status = TimeRoad(count, inFlight, post, hWnd, dispatch, nanoseconds);
        DestroyWindow(hWnd);
        g_counted = SCountedStream{0, 0, nullptr};
        return loopStatus != 0 ? loopStatus : status;
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

QELTIMINGS_API int32_t QelTimings_Floors(uint32_t count, double* call, double* pingPong) {
    if (count == 0 || call == nullptr || pingPong == nullptr) {
        return QELTIMINGS_E_ARGUMENT;
    }
    try {
        return TimeFloors(count, call, pingPong);
    } catch (...) {
        return QELTIMINGS_E_UNEXPECTED;
    }
}

} // extern "C"
