// CEventNotifier: the hidden window, its window procedure and the flush.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "NotificationSupport.h"
#include "qel/CException.h"
#include "qel/CWindowsError.h"

using qel::CEvent;
using qel::CEventNotifier;
using qel::CException;
using namespace qeltest;

namespace {

LPARAM AddressOf(const CRecordingSink& sink) {
    return reinterpret_cast<LPARAM>(static_cast<const qel::IEventSink*>(&sink));
}

// Takes the next notification off the queue without dispatching it.
MSG TakeNotification() {
    MSG msg{};
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, kNotification, kNotification, PM_REMOVE));
    return msg;
}

TEST_F(NotifierTest, WindowClassIsRegisteredAsDescribed) {
    WNDCLASSA wndClass{};
    ASSERT_TRUE(GetClassInfoA(ThisModule(), "Tavrex::Qel::EventNotifier", &wndClass));

    EXPECT_EQ(wndClass.style, 0u);
    EXPECT_NE(wndClass.lpfnWndProc, nullptr);
    EXPECT_EQ(wndClass.cbClsExtra, 0);
    EXPECT_EQ(wndClass.cbWndExtra, 0);
    EXPECT_EQ(wndClass.hInstance, ThisModule());
    EXPECT_EQ(wndClass.hIcon, nullptr);
    EXPECT_EQ(wndClass.hCursor, nullptr);
    EXPECT_EQ(wndClass.hbrBackground, nullptr);
    EXPECT_EQ(wndClass.lpszMenuName, nullptr);
}

// The class exists once the first notifier is created; registering it again
// would fail, so a second notifier that works has found it.
TEST_F(NotifierTest, SecondNotifierFindsTheClassAndServesItsOwnSinks) {
    CEventNotifier second;
    ASSERT_TRUE(second.Create(ThisModule()));
    {
        CRecordingSink onFirst("first", NewItem(1), m_notifier, m_log);
        CRecordingSink onSecond("second", NewItem(2), second, m_log);
        onSecond.Post(1);
        onFirst.Post(2);
        Pump();
    }
    EXPECT_EQ(m_log, (CallLog{{"second", "OnEvent", 1}, {"first", "OnEvent", 2}}));

    second.Destroy();
    second.Destroy(); // without a window: nothing to do
    EXPECT_TRUE(second.Create(ThisModule()));
}

#if !defined(_WIN32)
// The stand-in's table of class atoms is finite; running it out makes class
// registration fail. Done in a child process so that no other test sees it.
TEST(NotifierDeathTest, ClassRegistrationFailureRaisesTheSystemError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char kOtherModule = 0;
    EXPECT_EXIT(
        {
            HINSTANCE hOther = reinterpret_cast<HINSTANCE>(const_cast<char*>(&kOtherModule));
            WNDCLASSA filler{};
            filler.lpfnWndProc = DefWindowProcA;
            filler.hInstance = hOther;
            char name[40];
            for (int i = 0; i < 70000; ++i) {
                std::snprintf(name, sizeof name, "QelTests::Filler%d", i);
                filler.lpszClassName = name;
                if (RegisterClassA(&filler) == 0) {
                    break;
                }
            }
            CEventNotifier notifier;
            try {
                notifier.Create(hOther);
            } catch (const qel::CWindowsError& error) {
                const bool named = std::string_view(error.Function()) == "RegisterClassA";
                std::_Exit(error.Code() == ERROR_NOT_ENOUGH_MEMORY && named ? 0 : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// Messages with other numbers carry nothing for the notifier, even when they
// look like a notification: no sink is called and the handle stays open.
TEST_F(NotifierTest, OtherMessagesGoToDefWindowProc) {
    auto sink = NewSink("sink");
    const HWND hWnd = WindowOf(*sink);
    for (const UINT message : {kNotification - 1, kNotification + 1, static_cast<UINT>(WM_USER)}) {
        SCOPED_TRACE(message);
        sink->Post(1);
        const MSG real = TakeNotification();
        ASSERT_TRUE(PostMessageA(hWnd, message, real.wParam, real.lParam));
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, hWnd, message, message, PM_REMOVE));

        EXPECT_EQ(DispatchMessageA(&msg), DefWindowProcA(hWnd, message, real.wParam, real.lParam));
        EXPECT_TRUE(m_log.empty());
        EXPECT_EQ(QelSim_EventsOutstanding(), 1u);
        QEL_CloseHandle(reinterpret_cast<void*>(real.wParam));
    }
}

// Whatever the handler does, the notification returns 0 and its event is
// closed; the sink stays registered and hears its next event.
// The failure is reported to the contained-failure hook, with its code when
// it is a library failure.
TEST_F(NotifierTest, HandlerFailureIsContainedAndTheSinkStaysRegistered) {
    struct SCase {
        const char* name;
        CRecordingSink::Hook onEvent;
        ContainedLog contained;
    };
    const SCase cases[] = {
        {"returns", nullptr, {}},
        {"raises std::runtime_error",
         [](const CEvent&) { throw std::runtime_error("handler failed"); },
         {{qel::EContainedAt::OnEvent, 0}}},
        {"raises int", [](const CEvent&) { throw 42; }, {{qel::EContainedAt::OnEvent, 0}}},
        {"raises CException",
         [](const CEvent&) { throw CException(QEL_E_DEVICE); },
         {{qel::EContainedAt::OnEvent, QEL_E_DEVICE}}},
    };
    CContainedLog contained;
    auto sink = NewSink("sink");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        contained.Clear();
        sink->m_onEvent = c.onEvent;
        sink->Post(1);
        MSG msg = TakeNotification();

        EXPECT_EQ(DispatchMessageA(&msg), 0);
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        EXPECT_EQ(contained.Entries(), c.contained);

        sink->m_onEvent = nullptr;
        sink->Post(2);
        Pump();
        EXPECT_EQ(m_log, (CallLog{{"sink", "OnEvent", 1}, {"sink", "OnEvent", 2}}));
    }
}

// A notification whose event closes with a failure once its handler has run
// has no caller to tell: the failure is reported, and the sink stays
// registered.
TEST_F(NotifierTest, EventThatCannotBeClosedAfterItsHandlerIsReported) {
    CContainedLog contained;
    auto sink = NewSink("sink");
    void* hUnclosed = nullptr;
    sink->m_onEvent = [&hUnclosed](const CEvent& event) {
        hUnclosed = event;
        QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
    };
    sink->Post(1);
    MSG msg = TakeNotification();

    EXPECT_EQ(DispatchMessageA(&msg), 0);

    EXPECT_EQ(contained.Entries(), (ContainedLog{{qel::EContainedAt::EventClose, QEL_E_DEVICE}}));
    ASSERT_NE(hUnclosed, nullptr);
    EXPECT_EQ(QEL_CloseHandle(hUnclosed), QEL_OK) << "the failed close left the event open";
    sink->m_onEvent = nullptr;
    sink->Post(2);
    Pump();
    EXPECT_EQ(m_log, (CallLog{{"sink", "OnEvent", 1}, {"sink", "OnEvent", 2}}));
}

// Each notifier hands the hook the context it was made with, whatever it
// contained, so that whoever set the hook can tell whose dispatch failed; a
// window of the class that no notifier owns is no one's. The failed closes
// leave their events open, and each case closes its own afterwards.
TEST_F(NotifierTest, ContainedFailuresComeWithTheContextOfTheirNotifier) {
    using Provoke = std::function<void(CRecordingSink & sink, HWND hWnd)>;
    struct SCase {
        const char* name;
        Provoke provoke;
        SContained contained; // its context is the notifier's
    };
    const auto failCloseOf = [](CRecordingSink& sink) {
        sink.Post(1);
        const WPARAM hEvent = TakeNotification().wParam;
        QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
        return reinterpret_cast<void*>(hEvent);
    };
    const SCase cases[] = {
        {"handler raises",
         [](CRecordingSink& sink, HWND) {
             sink.m_onEvent = [](const CEvent&) { throw CException(QEL_E_DEVICE); };
             sink.Post(1);
             Pump();
             sink.m_onEvent = nullptr;
         },
         {qel::EContainedAt::OnEvent, QEL_E_DEVICE}},
        {"record cannot be fetched",
         [](CRecordingSink& sink, HWND) {
             sink.Post(1);
             QelSim_FailNext("QEL_EventPtr", QEL_E_NO_MEMORY, 1);
             Pump();
         },
         {qel::EContainedAt::EventRecord, QEL_E_NO_MEMORY}},
        {"handled event cannot be closed",
         [&](CRecordingSink& sink, HWND hWnd) {
             void* const hEvent = failCloseOf(sink);
             ASSERT_TRUE(PostMessageA(hWnd, kNotification, reinterpret_cast<WPARAM>(hEvent), AddressOf(sink)));
             Pump();
             EXPECT_EQ(QEL_CloseHandle(hEvent), QEL_OK);
         },
         {qel::EContainedAt::EventClose, QEL_E_DEVICE}},
        {"event of no sink cannot be closed",
         [&](CRecordingSink& sink, HWND hWnd) {
             void* const hEvent = failCloseOf(sink);
             ASSERT_TRUE(PostMessageA(hWnd, kNotification, reinterpret_cast<WPARAM>(hEvent), 0));
             Pump();
             EXPECT_EQ(QEL_CloseHandle(hEvent), QEL_OK);
         },
         {qel::EContainedAt::EventClose, QEL_E_DEVICE}},
    };
    int first = 0;
    int second = 0; // only the addresses matter
    CEventNotifier firstNotifier(&first);
    CEventNotifier secondNotifier(&second);
    ASSERT_TRUE(firstNotifier.Create(ThisModule()));
    ASSERT_TRUE(secondNotifier.Create(ThisModule()));
    CContainedLog contained;
    const std::pair<CEventNotifier*, void*> notifiers[] = {{&firstNotifier, &first}, {&secondNotifier, &second}};
    for (const auto& c : cases) {
        for (const auto& [pNotifier, pContext] : notifiers) {
            SCOPED_TRACE(std::string(c.name) + (pContext == &first ? ", first notifier" : ", second notifier"));
            contained.Clear();
            CRecordingSink sink("sink", NewItem(1), *pNotifier, m_log);
            const HWND hWnd = WindowOf(sink);

            c.provoke(sink, hWnd);

            SContained expected = c.contained;
            expected.context = pContext;
            EXPECT_EQ(contained.Entries(), ContainedLog{expected});
        }
    }

    contained.Clear();
    const HWND hStranger = CreateWindowExA(0, CEventNotifier::kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                           nullptr, ThisModule(), nullptr);
    auto sink = NewSink("sink");
    cases[3].provoke(*sink, hStranger);
    EXPECT_EQ(contained.Entries(), (ContainedLog{{qel::EContainedAt::EventClose, QEL_E_DEVICE, nullptr}}));
    DestroyWindow(hStranger);
    firstNotifier.Destroy();
    secondNotifier.Destroy();
}

// A wrap failure must not leave the window procedure: it would unwind through
// the messaging layer's dispatch. The record is asked for once; a genuine
// event without one is closed once, no sink is called and the failure is
// reported.
TEST_F(NotifierTest, NotificationWhoseRecordIsMissingIsDroppedAndClosed) {
    struct SCase {
        const char* name;
        void (*arm)();
        std::int32_t code;
    };
    const SCase cases[] = {
        {"out of memory", [] { QelSim_FailNext("QEL_EventPtr", QEL_E_NO_MEMORY, 1); }, QEL_E_NO_MEMORY},
        {"device failure", [] { QelSim_FailNext("QEL_EventPtr", QEL_E_DEVICE, 1); }, QEL_E_DEVICE},
        {"no record given", [] { QelSim_NullNext("QEL_EventPtr"); }, qel::kInvalidHandleCode},
    };
    CContainedLog contained;
    auto sink = NewSink("sink");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        contained.Clear();
        sink->Post(1);
        MSG msg = TakeNotification();
        const auto fetches = QelSim_CallCount("QEL_EventPtr");
        c.arm();

        EXPECT_EQ(DispatchMessageA(&msg), 0);

        EXPECT_EQ(QelSim_CallCount("QEL_EventPtr"), fetches + 1);
        EXPECT_TRUE(m_log.empty());
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        EXPECT_EQ(contained.Entries(), (ContainedLog{{qel::EContainedAt::EventRecord, c.code}}));
    }
}

// "Invalid" is the library's word for a value that names no event: a forgery,
// or an event closed already. Such a value may be someone else's handle, so
// it is not closed, even when it is a live event that the library refused.
TEST_F(NotifierTest, EventThatTheLibraryCallsInvalidIsNeitherDeliveredNorClosed) {
    CContainedLog contained;
    auto sink = NewSink("sink");
    sink->Post(1);
    MSG msg = TakeNotification();
    QelSim_FailNext("QEL_EventPtr", QEL_E_INVALID_HANDLE, 1);

    EXPECT_EQ(DispatchMessageA(&msg), 0);

    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(QelSim_CallCount("QEL_EventPtr"), 1);
    EXPECT_EQ(contained.Entries(), (ContainedLog{{qel::EContainedAt::EventRecord, QEL_E_INVALID_HANDLE}}));
    EXPECT_EQ(QEL_CloseHandle(reinterpret_cast<void*>(msg.wParam)), QEL_OK) << "the event was closed";
}

// Delivered or cleaned up, each notification costs one fetch of its record.
TEST_F(NotifierTest, EachNotificationFetchesItsRecordOnce) {
    auto staying = NewSink("staying", 1);
    auto leaving = NewSink("leaving", 2);
    staying->Post(1);
    staying->Post(2);
    Pump();
    EXPECT_EQ(QelSim_CallCount("QEL_EventPtr"), 2);

    leaving->Post(3);
    staying->Post(4);
    leaving->Post(5);
    leaving.reset();

    EXPECT_EQ(QelSim_CallCount("QEL_EventPtr"), 5);
    EXPECT_EQ(m_log, (CallLog{{"staying", "OnEvent", 1},
                              {"staying", "OnEvent", 2},
                              {"leaving", "Cleanup", 3},
                              {"staying", "OnEvent", 4},
                              {"leaving", "Cleanup", 5}}));
}

// Any program may post to the window: a notification that names no sink of
// this notifier, or carries no live event, calls nothing and closes nothing
// that belongs to someone else.
TEST_F(NotifierTest, ForgedNotificationsCallNoSinkAndLeakNothing) {
    auto sink = NewSink("sink", 1);
    const HWND hWnd = WindowOf(*sink);
    const HWND hStranger = CreateWindowExA(0, CEventNotifier::kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                           nullptr, ThisModule(), nullptr);
    // Its user data names the live notifier, as a careless or hostile caller could set it.
    const HWND hImpostor = CreateWindowExA(0, CEventNotifier::kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                           nullptr, ThisModule(), nullptr);
    SetWindowLongPtrA(hImpostor, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_notifier));
    auto liveEvent = [&] {
        sink->Post(9);
        return TakeNotification().wParam;
    };
    LPARAM departed = 0;
    {
        auto gone = NewSink("gone", 2);
        departed = AddressOf(*gone);
    }
    void* hBuffer = nullptr;
    ASSERT_EQ(QEL_CreateBuffer(1, 4, &hBuffer), QEL_OK);

    struct SCase {
        const char* name;
        HWND hWnd;
        std::function<WPARAM()> wParam;
        LPARAM lParam;
    };
    const SCase cases[] = {
        {"address of no sink", hWnd, liveEvent, reinterpret_cast<LPARAM>(&m_log)},
        {"address of a destroyed sink", hWnd, liveEvent, departed},
        {"null event", hWnd, [] { return WPARAM{0}; }, AddressOf(*sink)},
        {"closed event", hWnd,
         [&] {
             const WPARAM wParam = liveEvent();
             QEL_CloseHandle(reinterpret_cast<void*>(wParam));
             return wParam;
         },
         AddressOf(*sink)},
        {"buffer instead of event", hWnd, [&] { return reinterpret_cast<WPARAM>(hBuffer); }, AddressOf(*sink)},
        {"window of no notifier", hStranger, liveEvent, AddressOf(*sink)},
        {"window of no notifier, naming one", hImpostor, liveEvent, AddressOf(*sink)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PostMessageA(c.hWnd, kNotification, c.wParam(), c.lParam));
        MSG msg = TakeNotification();
        EXPECT_EQ(DispatchMessageA(&msg), 0);
        EXPECT_TRUE(m_log.empty());
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    }

    // The buffer is still its owner's to close, and the sink still works.
    EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK);
    sink->Post(1);
    Pump();
    EXPECT_EQ(m_log, (CallLog{{"sink", "OnEvent", 1}}));
    DestroyWindow(hStranger);
    DestroyWindow(hImpostor);
    // The closed event and the buffer were each looked at once as an event.
    ExpectBadHandleCalls(2);
}

TEST_F(NotifierTest, FlushHandsOwnEventsToCleanupAndDeliversOthersInQueueOrder) {
    auto leaving = NewSink("leaving", 1);
    auto first = NewSink("first", 2);
    auto second = NewSink("second", 3);
    const HWND hWnd = WindowOf(*leaving);
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER, 0, 0));
    leaving->Post(1);
    first->Post(2);
    leaving->Post(3, QEL_EVENT_RAW_DATA, QELSIM_PARAM1_NEW_BUFFER);
    second->Post(4);
    first->Post(5);
    leaving->Post(6);

    leaving.reset();

    EXPECT_EQ(m_log, (CallLog{{"leaving", "Cleanup", 1},
                              {"first", "OnEvent", 2},
                              {"leaving", "Cleanup", 3},
                              {"second", "OnEvent", 4},
                              {"first", "OnEvent", 5},
                              {"leaving", "Cleanup", 6}}));
    EXPECT_FALSE(NotificationQueued());
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    MSG other{};
    EXPECT_TRUE(PeekMessageA(&other, hWnd, WM_USER, WM_USER, PM_REMOVE)) << "other messages stay queued";
}

// A quit that the application posted before a sink leaves passes the flush's
// filter once the notifications are gone; the flush must leave it for the
// application's own loop, with its exit code, behind the other sink's event.
TEST_F(NotifierTest, FlushLeavesAPendingQuitForTheApplication) {
    auto leaving = NewSink("leaving", 1);
    auto staying = NewSink("staying", 2);
    leaving->Post(1);
    staying->Post(2);
    PostQuitMessage(42);

    leaving.reset();

    EXPECT_EQ(m_log, (CallLog{{"leaving", "Cleanup", 1}, {"staying", "OnEvent", 2}}));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
}

// Handlers that run inside a flush may create and destroy sinks. A nested
// flush takes the leaving sink's notifications too, and hands them to its
// Cleanup as well, never to its OnEvent.
TEST_F(NotifierTest, HandlersCreateAndDestroySinksDuringAFlush) {
    auto leaving = NewSink("leaving", 1);
    auto creator = NewSink("creator", 2);
    auto victim = NewSink("victim", 3);
    std::unique_ptr<CRecordingSink> created;
    creator->m_onEvent = [&](const CEvent&) {
        created = NewSink("created", 4);
        created->Post(10);
        victim.reset();
    };
    leaving->Post(1);
    creator->Post(2);
    leaving->Post(3);
    victim->Post(4);
    leaving->Post(5);

    leaving.reset();

    EXPECT_EQ(m_log, (CallLog{{"leaving", "Cleanup", 1},
                              {"creator", "OnEvent", 2},
                              {"leaving", "Cleanup", 3},
                              {"victim", "Cleanup", 4},
                              {"leaving", "Cleanup", 5},
                              {"created", "OnEvent", 10}}));
    EXPECT_FALSE(NotificationQueued());
    ASSERT_NE(created, nullptr);
    created->Post(11);
    Pump();
    EXPECT_EQ(m_log.back(), (SCall{"created", "OnEvent", 11}));
}

// A flush that fails part-way still takes every notification of the leaving
// sink out of the queue, then raises its first failure.
TEST_F(NotifierTest, FlushFailingPartWayFinishesThenRaisesTheFirstFailure) {
    struct SCase {
        const char* name;
        std::function<void(CRecordingSink& leaving, void*& hUnclosed)> arrange;
        std::int32_t expectedCode;
        CallLog expectedLog;
    };
    const SCase cases[] = {
        {"Cleanup raises twice",
         [](CRecordingSink& leaving, void*&) {
             leaving.m_onCleanup = [](const CEvent& event) {
                 if (event->param2 != 2) {
                     throw CException(-40 - static_cast<std::int32_t>(event->param2));
                 }
             };
         },
         -41,
         {{"leaving", "Cleanup", 1}, {"other", "OnEvent", 2}, {"leaving", "Cleanup", 3}}},
        {"first record missing",
         [](CRecordingSink&, void*&) { QelSim_FailNext("QEL_EventPtr", QEL_E_NO_MEMORY, 1); },
         QEL_E_NO_MEMORY,
         {{"other", "OnEvent", 2}, {"leaving", "Cleanup", 3}}},
        {"a null event of its own",
         [](CRecordingSink& leaving, void*&) {
             MSG queued{};
             ASSERT_TRUE(PeekMessageA(&queued, nullptr, kNotification, kNotification, PM_NOREMOVE));
             ASSERT_TRUE(PostMessageA(queued.hwnd, kNotification, 0, AddressOf(leaving)));
         },
         qel::kInvalidHandleCode,
         {{"leaving", "Cleanup", 1}, {"other", "OnEvent", 2}, {"leaving", "Cleanup", 3}}},
        {"first event cannot be closed",
         [](CRecordingSink& leaving, void*& hUnclosed) {
             leaving.m_onCleanup = [&hUnclosed](const CEvent& event) {
                 if (hUnclosed == nullptr) {
                     hUnclosed = event;
                     QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
                 }
             };
         },
         QEL_E_DEVICE,
         {{"leaving", "Cleanup", 1}, {"other", "OnEvent", 2}, {"leaving", "Cleanup", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        auto leaving = NewSink("leaving", 1);
        auto other = NewSink("other", 2);
        void* hUnclosed = nullptr;
        leaving->Post(1);
        other->Post(2);
        leaving->Post(3);
        c.arrange(*leaving, hUnclosed);

        EXPECT_EQ(CodeOf([&] { leaving->Unregister(); }), c.expectedCode);

        EXPECT_EQ(m_log, c.expectedLog);
        EXPECT_FALSE(NotificationQueued());
        if (hUnclosed != nullptr) {
            EXPECT_EQ(QEL_CloseHandle(hUnclosed), QEL_OK) << "the failed close left the event open";
        }
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        leaving->m_onCleanup = nullptr;
    }
}

} // namespace
