// A release from another thread, handed to the creating thread's teardown
// window; a release on another thread once the creating thread has ended; and
// the releases lost with an ended thread's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "NativeAbiSupport.h"

using namespace abitest;

namespace {

std::int32_t ReleaseOnAnotherThread(void* component) {
    std::int32_t status = -1;
    std::thread releaser([&] { status = QelNet_Release(component, nullptr); });
    releaser.join();
    return status;
}

TEST_F(NativeAbiTest, ReleaseFromAnotherThreadRunsWhenTheCreatingThreadDispatches) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    // Still queued when the release runs: pen 0x22's disconnection reaches
    // its callback while pen 0x11 is being deleted.
    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);

    EXPECT_EQ(ReleaseOnAnotherThread(std::exchange(m_component, nullptr)), QELNET_OK);
    // Nothing was released on the other thread.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 1u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 2u);

    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 2);
    EXPECT_EQ(g_forwarderCalls[kDisconnect], 1);
}

// A disconnect handler that runs a message loop of its own, as a modal dialog
// would, and counts the managers still open when its loop is done.
std::uint32_t g_managersOpenInHandler = 0;

std::int32_t QELNET_CALL PumpingDisconnectForwarder() {
    Pump();
    g_managersOpenInHandler = QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER);
    return 0;
}

TEST_F(NativeAbiTest, ReleaseReachingAHandlersMessageLoopWaitsUntilTheHandlerReturned) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    const QelNetForwarders forwarders{&CountingForwarder<kNewPen>, &PumpingDisconnectForwarder,
                                      &CountingForwarder<kReconnect>, nullptr};
    ASSERT_EQ(QelNet_SetForwarders(&forwarders), QELNET_OK);
    g_managersOpenInHandler = 0;
    // The disconnection is dispatched first; the release behind it reaches
    // the handler's own loop, below which the pen's event is still in hand.
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    EXPECT_EQ(ReleaseOnAnotherThread(std::exchange(m_component, nullptr)), QELNET_OK);
    Pump();
    EXPECT_EQ(g_managersOpenInHandler, 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(NativeAbiTest, AfterTheCreatingThreadEndedTheReleaseRunsOnTheCallingThread) {
    std::thread creator([&] {
        Open();
        ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
        Pump();
    });
    creator.join();
    ASSERT_NE(m_component, nullptr);
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);

    // The dead windows have no queue to flush: releasing here touches no other thread.
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), &code), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
}

// A creating thread makes a component with one pen; its release is handed
// to it from this thread, and it then ends without dispatching again, so the
// message goes with its queue.
void ReleaseTowardsAThreadThatThenEnds() {
    void* component = nullptr;
    std::promise<void> built;
    std::promise<void> handedOver;
    std::future<void> builtDone = built.get_future();
    std::future<void> handedOverDone = handedOver.get_future();
    std::thread creator([&] {
        EXPECT_EQ(QelNet_Create(&component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
        EXPECT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
        Pump();
        built.set_value();
        handedOverDone.wait();
    });
    builtDone.wait();
    EXPECT_EQ(QelNet_Release(component, nullptr), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u) << "released on the wrong thread";
    handedOver.set_value();
    creator.join();
}

// Entries that look for releases lost with their threads; what they make
// themselves they release again.
const std::pair<const char*, std::function<void()>> kNextLooks[] = {
    {"ReleaseOfNothing", [] { EXPECT_EQ(QelNet_Release(nullptr, nullptr), QELNET_OK); }},
    {"Creation",
     [] {
         void* component = nullptr;
         EXPECT_EQ(QelNet_Create(&component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
         EXPECT_EQ(QelNet_Release(component, nullptr), QELNET_OK);
     }},
};

class HandedOverRelease : public NativeAbiTest, public ::testing::WithParamInterface<std::size_t> {};

// The creating thread performs the release handed to it as it ends, while
// its queue still exists; no later look releases anything twice.
TEST_P(HandedOverRelease, IsDoneOnceByTheCreatingThreadAsItEnds) {
    ReleaseTowardsAThreadThatThenEnds();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);

    kNextLooks[GetParam()].second();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
}

INSTANTIATE_TEST_SUITE_P(Looks, HandedOverRelease, ::testing::Range<std::size_t>(0, std::size(kNextLooks)),
                         [](const auto& row) { return std::string(kNextLooks[row.param].first); });

// The library announces the pens already present as the component is made:
// each announcement carries an event and a new pen handle, the component's
// to close. A creating thread that ends without dispatching them takes its
// queue with it; its end closes them, without running a handler.
TEST_F(NativeAbiTest, AnnouncementsQueuedWhenTheCreatingThreadEndsAreClosed) {
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    std::thread([&] { Open(); }).join();
    ASSERT_NE(m_component, nullptr);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 1u) << "the component is still the caller's";
    EXPECT_EQ(g_forwarderCalls[kNewPen], 0);

    // Pens announced now find the window gone: the library closes what it made.
    ASSERT_EQ(QelSim_AddPen(0x33, "pen", 3), QEL_OK);
    EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), nullptr), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(NativeAbiTest, ReleaseWhoseThreadLivesIsLeftToThatThread) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(ReleaseOnAnotherThread(std::exchange(m_component, nullptr)), QELNET_OK);

    EXPECT_EQ(ReleaseOnAnotherThread(nullptr), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);

    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
}

#if !defined(_WIN32)
// Runs at exit after the component's own clean-up: reports through the exit
// code whether that released the lost teardown.
void ExitWithWhetherTheReleaseWasDone() {
    _exit(QelSim_OpenHandles() == 0 && QelSim_CallCount("QEL_PenClose") == 1 ? 0 : 1);
}

// An application's static, made before the first component and so destroyed
// after the component's own statics: releases its component there and
// reports through the exit code whether every handle is then closed.
struct SReleasedLate {
    SReleasedLate() = default;
    SReleasedLate(const SReleasedLate&) = delete;
    SReleasedLate& operator=(const SReleasedLate&) = delete;
    ~SReleasedLate() {
        const bool bReleased = QelNet_Release(m_component, nullptr) == QELNET_OK;
        _exit(bReleased && QelSim_OpenHandles() == 0 ? 0 : 1);
    }
    void* m_component = nullptr;
};
#endif

TEST_F(NativeAbiTest, ReleaseLostWithItsThreadIsDoneAtProcessExit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows forbids calls into other modules while the process ends";
#else
    // A fresh process, so that the component's statics are made after the
    // exit check is registered and so go before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(&ExitWithWhetherTheReleaseWasDone);
            ReleaseTowardsAThreadThatThenEnds();
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// The thread that ends the process has a release handed to it that it never
// dispatched, and another component of its own still open, which a static
// releases after the component's own statics have gone: the handed-over
// release is performed, and the late one finds what it needs still there.
TEST_F(NativeAbiTest, ReleaseAfterTheStaticsWentAndOneHandedToTheExitingThreadAreBothDone) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows forbids calls into other modules while the process ends";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SReleasedLate s_late;
            void* handedOver = nullptr;
            ASSERT_EQ(QelNet_Create(&handedOver, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
            ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
            Pump();
            ASSERT_EQ(ReleaseOnAnotherThread(handedOver), QELNET_OK);
            ASSERT_EQ(QelNet_Create(&s_late.m_component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Threads that still create and release components while the process ends,
// each with releases handed to it and not yet dispatched.
TEST_F(NativeAbiTest, ComponentsMadeAndReleasedWhileTheProcessEndsLeaveItCleanly) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows ends the other threads before the process's clean-up";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kThreads = 4;
            constexpr int kHandedOverAtOnce = 16;
            std::atomic<int> running{0};
            for (int i = 0; i < kThreads; ++i) {
                std::thread([&running] {
                    running.fetch_add(1);
                    for (int handedOver = 1;; ++handedOver) {
                        void* component = nullptr;
                        if (QelNet_Create(&component, nullptr, nullptr, nullptr, nullptr) == QELNET_OK) {
                            // Detached, as the process may end before it is done.
                            std::atomic<bool> bReleased{false};
                            std::thread([component, &bReleased] {
                                QelNet_Release(component, nullptr);
                                bReleased.store(true);
                            }).detach();
                            while (!bReleased.load()) {
                                std::this_thread::yield();
                            }
                        }
                        if (handedOver % kHandedOverAtOnce == 0) {
                            std::uint32_t dispatched = 0;
                            QelNetBool quit = 0;
                            QelNet_DispatchPending(&dispatched, &quit);
                        }
                    }
                }).detach();
            }
            while (running.load() != kThreads) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
