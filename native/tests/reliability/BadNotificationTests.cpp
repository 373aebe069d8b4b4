// Forged and malformed notifications, and handles closed behind the
// component's back: each is dropped or contained, the component keeps
// working, and nothing is left open. Any program may post to a window, so
// the crafted messages go to the notifier's own window with PostMessageA.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FaultSweep.h"
#include "QelTest.h"
#include "component/LManager.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/Manager.h"

namespace {

using sweep::Pump;

constexpr std::uint64_t kPen = 0x51;
int g_disconnects = 0;
void CountDisconnect() { ++g_disconnects; }

// A message as the library posted it, taken out of the queue.
struct SPosted {
    HWND m_hWnd;
    WPARAM m_event; // the event handle, now the test's
    LPARAM m_sink;
};

SPosted Take() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        throw std::runtime_error("nothing queued");
    }
    return {msg.hwnd, msg.wParam, msg.lParam};
}

WPARAM AsParam(void* handle) { return reinterpret_cast<WPARAM>(handle); }

// A component with one tracked, connected pen, and what the library's own
// messages reveal: the window, the manager's and the pen's sink addresses.
class BadInputTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_disconnects = 0;
        ASSERT_TRUE(m_notifier.Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(QelSim_AddPen(kPen, "pen", 1), QEL_OK);
        m_pManager = new LManager(qel::Manager(false), m_notifier);
        m_pManager->SetPenCallbacks(nullptr, &CountDisconnect, nullptr);
        m_pManager->Populate();
        Pump();
        ASSERT_EQ(QelSim_ManagerEvent(7, 0, 0), QEL_OK);
        const SPosted manager = Take();
        ASSERT_EQ(QelSim_PenEvent(kPen, 105, 0, 0), QEL_OK);
        const SPosted pen = Take();
        m_hWnd = manager.m_hWnd;
        m_managerSink = manager.m_sink;
        m_penSink = pen.m_sink;
        ASSERT_EQ(QEL_CloseHandle(reinterpret_cast<void*>(manager.m_event)), QEL_OK);
        ASSERT_EQ(QEL_CloseHandle(reinterpret_cast<void*>(pen.m_event)), QEL_OK);
    }

    void TearDown() override {
        if (m_pManager != nullptr) {
            delete std::exchange(m_pManager, nullptr);
        }
        Pump();
        m_notifier.Destroy();
        QelTest::TearDown();
    }

    // The component still hears its pen: a disconnection arrives and counts.
    void ExpectStillWorking() {
        EXPECT_EQ(m_pManager->ConnectedPens(), 1u);
        const int before = g_disconnects;
        ASSERT_EQ(QelSim_DisconnectPen(kPen), QEL_OK);
        Pump();
        EXPECT_EQ(g_disconnects, before + 1);
        EXPECT_EQ(m_pManager->ConnectedPens(), 0u);
    }

    qel::CEventNotifier m_notifier;
    LManager* m_pManager = nullptr;
    HWND m_hWnd = nullptr;
    LPARAM m_managerSink = 0;
    LPARAM m_penSink = 0;
};

// One crafted notification: what is posted, and the calls with a closed or
// forged handle that the input itself forces on the library (asking the
// library is the only way to tell a forged event handle from a real one).
struct SForgedCase {
    const char* m_name;
    std::function<void(BadInputTest&, HWND, LPARAM managerSink, LPARAM penSink)> m_post;
    std::uint32_t m_badHandleCalls;
};

std::ostream& operator<<(std::ostream& os, const SForgedCase& c) { return os << c.m_name; }

void Post(HWND hWnd, WPARAM wParam, LPARAM lParam) {
    ASSERT_TRUE(PostMessageA(hWnd, qel::CEventNotifier::kNotificationMessage, wParam, lParam));
}

void* ClosedEvent() {
    EXPECT_EQ(QelSim_ManagerEvent(7, 0, 0), QEL_OK);
    void* hEvent = reinterpret_cast<void*>(Take().m_event);
    EXPECT_EQ(QEL_CloseHandle(hEvent), QEL_OK);
    return hEvent;
}

void* ClosedBuffer() {
    void* hBuffer = nullptr;
    EXPECT_EQ(QEL_CreateBuffer(1, 4, &hBuffer), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK);
    return hBuffer;
}

void* RealEvent() {
    EXPECT_EQ(QelSim_ManagerEvent(7, 0, 0), QEL_OK);
    return reinterpret_cast<void*>(Take().m_event);
}

// An event record of the manager or the pen whose param1 is a handle that
// is already closed, posted with the sink's real address.
void PostCarryingClosed(HWND hWnd, LPARAM sink, QEL_RESULT (*post)(std::uint32_t)) {
    void* hClosed = ClosedBuffer();
    ASSERT_EQ(post(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hClosed))), QEL_OK);
    Post(hWnd, Take().m_event, sink);
}

const SForgedCase kForgedCases[] = {
    {"real event, LPARAM naming no sink",
     [](BadInputTest&, HWND h, LPARAM, LPARAM) { Post(h, AsParam(RealEvent()), 0x1234); }, 0},
    {"real event, LPARAM zero", [](BadInputTest&, HWND h, LPARAM, LPARAM) { Post(h, AsParam(RealEvent()), 0); }, 0},
    {"real event, LPARAM the address of a non-sink object",
     [](BadInputTest& t, HWND h, LPARAM, LPARAM) { Post(h, AsParam(RealEvent()), reinterpret_cast<LPARAM>(&t)); }, 0},
    {"null event handle to the manager", [](BadInputTest&, HWND h, LPARAM m, LPARAM) { Post(h, 0, m); }, 0},
    {"null event handle to the pen", [](BadInputTest&, HWND h, LPARAM, LPARAM p) { Post(h, 0, p); }, 0},
    {"closed event handle to the manager",
     [](BadInputTest&, HWND h, LPARAM m, LPARAM) { Post(h, AsParam(ClosedEvent()), m); }, 1},
    {"closed event handle to the pen",
     [](BadInputTest&, HWND h, LPARAM, LPARAM p) { Post(h, AsParam(ClosedEvent()), p); }, 1},
    {"buffer handle as the event",
     [](BadInputTest&, HWND h, LPARAM m, LPARAM) {
         void* hBuffer = nullptr;
         ASSERT_EQ(QEL_CreateBuffer(1, 4, &hBuffer), QEL_OK);
         Post(h, AsParam(hBuffer), m);
         Pump();
         // Not an event, so not taken over: still the test's, and usable.
         EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK);
     },
     1},
    {"made-up event handle", [](BadInputTest&, HWND h, LPARAM m, LPARAM) { Post(h, 0x7FFF1234, m); }, 1},
    {"same real event posted twice",
     [](BadInputTest&, HWND h, LPARAM m, LPARAM) {
         const WPARAM hEvent = AsParam(RealEvent());
         Post(h, hEvent, m);
         Post(h, hEvent, m);
     },
     1},
    {"manager event with an unknown code",
     [](BadInputTest&, HWND h, LPARAM m, LPARAM) {
         ASSERT_EQ(QelSim_ManagerEvent(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), QEL_OK);
         Post(h, Take().m_event, m);
     },
     0},
    {"pen event with an unknown code",
     [](BadInputTest&, HWND h, LPARAM, LPARAM p) {
         ASSERT_EQ(QelSim_PenEvent(kPen, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), QEL_OK);
         Post(h, Take().m_event, p);
     },
     0},
    {"manager event delivered to the pen",
     [](BadInputTest&, HWND h, LPARAM, LPARAM p) {
         ASSERT_EQ(QelSim_ManagerEvent(QEL_EVENT_MANAGER_ERROR, 1, 0), QEL_OK);
         Post(h, Take().m_event, p);
     },
     0},
    // A new pen whose handle is closed: the pen cannot register (one call)
    // and its construction closes what it was given (another).
    {"new pen carrying a closed handle",
     [](BadInputTest&, HWND h, LPARAM m, LPARAM) {
         PostCarryingClosed(h, m, [](std::uint32_t p1) { return QelSim_ManagerEvent(QEL_EVENT_NEW_PEN, p1, 1); });
     },
     2},
    // Raw data whose buffer is closed: locating it fails, and the wrapper
    // that took it over closes it.
    {"raw data carrying a closed buffer",
     [](BadInputTest&, HWND h, LPARAM, LPARAM p) {
         PostCarryingClosed(h, p, [](std::uint32_t p1) { return QelSim_PenEvent(kPen, QEL_EVENT_RAW_DATA, p1, 1); });
     },
     2},
};

class ForgedNotification : public BadInputTest, public ::testing::WithParamInterface<SForgedCase> {};

TEST_P(ForgedNotification, IsDroppedOrContainedAndTheComponentKeepsWorking) {
    const SForgedCase& c = GetParam();
    ExpectBadHandleCalls(c.m_badHandleCalls);
    c.m_post(*this, m_hWnd, m_managerSink, m_penSink);
    Pump();
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u) << "every real event handle is closed";
    EXPECT_EQ(QelSim_BadHandleCalls(), c.m_badHandleCalls);
    ExpectStillWorking();
    std::cout << "[ bad input] " << c.m_name << ": dropped or contained\n";
}

INSTANTIATE_TEST_SUITE_P(Crafted, ForgedNotification, ::testing::ValuesIn(kForgedCases));

TEST_F(BadInputTest, OtherMessageNumbersReachNoSink) {
    const UINT messages[] = {WM_APP + 999u, WM_APP + 1001u, 0u};
    std::vector<void*> events;
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        events.push_back(RealEvent());
    }
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        ASSERT_TRUE(PostMessageA(m_hWnd, messages[i], AsParam(events[i]), m_managerSink));
    }
    Pump();
    // Not notifications: their parameters are nobody's to close but the poster's.
    for (void* hEvent : events) {
        EXPECT_EQ(QEL_CloseHandle(hEvent), QEL_OK) << "the window closed a parameter it does not own";
    }
    ExpectStillWorking();
}

TEST_F(BadInputTest, NotificationToAWindowOfTheClassThatNoNotifierOwnsIsClosedUnread) {
    const HWND hStray = CreateWindowExA(0, qel::CEventNotifier::kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hStray, nullptr);
    Post(hStray, AsParam(RealEvent()), m_managerSink);
    Pump();
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    DestroyWindow(hStray);
    ExpectStillWorking();
}

// Handles closed behind the component's back: the calls that use them fail
// with the library's code, and the teardown reports the refused closes.
TEST_F(BadInputTest, PenHandleClosedBehindTheComponentsBackRaisesAndIsReportedAtTeardown) {
    LPen* pPen = m_pManager->GetFirstConnectedPen();
    ASSERT_NE(pPen, nullptr);
    ASSERT_EQ(QEL_CloseHandle(static_cast<void*>(*pPen)), QEL_OK);
    try {
        pPen->BatteryRemainingCapacity();
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_INVALID_HANDLE);
    }
    // The query, QEL_PenClose and the pen handle close at teardown.
    ExpectBadHandleCalls(3);
    try {
        delete std::exchange(m_pManager, nullptr);
        ADD_FAILURE() << "the refused close was not reported";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_INVALID_HANDLE);
    }
}

TEST_F(BadInputTest, IdentifierClosedBehindTheComponentsBackRaisesAndIsReportedAtTeardown) {
    LPen* pPen = m_pManager->GetFirstConnectedPen();
    ASSERT_NE(pPen, nullptr);
    ASSERT_EQ(QEL_CloseHandle(static_cast<void*>(pPen->Id())), QEL_OK);
    try {
        (void)static_cast<std::uint64_t>(pPen->Id());
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_INVALID_HANDLE);
    }
    // A reconnection replaces the identifier: closing the old one is refused
    // and contained, and the pen counts as connected with the new type.
    ASSERT_EQ(QelSim_ReconnectPen(kPen, 2), QEL_OK);
    Pump();
    EXPECT_EQ(m_pManager->ConnectedPens(), 1u);
    // The number, the refused close and the identifier's close at teardown.
    ExpectBadHandleCalls(3);
    try {
        delete std::exchange(m_pManager, nullptr);
        ADD_FAILURE() << "the refused close was not reported";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_INVALID_HANDLE);
    }
}

} // namespace
