// Teardown handed from another thread to the creating thread's window, and
// the release on another thread once the creating thread has ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "NativeAbiSupport.h"

using namespace abitest;

namespace {

std::int32_t PostFromAnotherThread(void* window, void* manager, void* notifier) {
    std::int32_t posted = -1;
    std::int32_t status = -1;
    std::thread poster([&] { status = QelNet_PostTeardown(window, manager, notifier, &posted, nullptr); });
    poster.join();
    EXPECT_EQ(status, QELNET_OK);
    return posted;
}

TEST_F(NativeAbiTest, TeardownPostedFromAnotherThreadRunsWhenTheCreatingThreadDispatches) {
    Open();
    std::int32_t code = 0;
    void* window = nullptr;
    ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    // Still queued when the teardown runs: pen 0x22's disconnection reaches
    // its callback while pen 0x11 is being deleted.
    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);

    EXPECT_EQ(PostFromAnotherThread(window, std::exchange(m_manager, nullptr), std::exchange(m_notifier, nullptr)),
              1);
    // Nothing was released on the posting thread.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 1u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 2u);

    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 2);
    EXPECT_EQ(g_forwarderCalls[kDisconnect], 1);
    // The window went with its teardown.
    std::int32_t posted = -1;
    EXPECT_EQ(QelNet_PostTeardown(window, nullptr, nullptr, &posted, &code), QELNET_OK);
    EXPECT_EQ(posted, 0);
}

// A disconnect handler that runs a message loop of its own, as a modal dialog
// would, and counts the managers still open when its loop is done.
std::uint32_t g_managersOpenInHandler = 0;

std::int32_t QELNET_CALL PumpingDisconnectForwarder() {
    Pump();
    g_managersOpenInHandler = QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER);
    return 0;
}

TEST_F(NativeAbiTest, TeardownReachingAHandlersMessageLoopWaitsUntilTheHandlerReturned) {
    Open();
    std::int32_t code = 0;
    void* window = nullptr;
    ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelNet_SetForwarders(&CountingForwarder<kNewPen>, &PumpingDisconnectForwarder,
                                   &CountingForwarder<kReconnect>),
              QELNET_OK);
    g_managersOpenInHandler = 0;
    // The disconnection is dispatched first; the teardown behind it reaches
    // the handler's own loop, below which the pen's event is still in hand.
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    EXPECT_EQ(PostFromAnotherThread(window, std::exchange(m_manager, nullptr), std::exchange(m_notifier, nullptr)),
              1);
    Pump();
    EXPECT_EQ(g_managersOpenInHandler, 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    std::int32_t posted = -1;
    EXPECT_EQ(QelNet_PostTeardown(window, nullptr, nullptr, &posted, &code), QELNET_OK);
    EXPECT_EQ(posted, 0);
}

TEST_F(NativeAbiTest, TeardownOfAPartlyBuiltInstanceReleasesWhatThereIs) {
    std::int32_t created = 0;
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_NotifierCreate(&m_notifier, &created, &code), QELNET_OK);
    void* window = nullptr;
    ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
    EXPECT_EQ(PostFromAnotherThread(window, nullptr, std::exchange(m_notifier, nullptr)), 1);
    Pump();
    std::int32_t posted = -1;
    EXPECT_EQ(QelNet_PostTeardown(window, nullptr, nullptr, &posted, &code), QELNET_OK);
    EXPECT_EQ(posted, 0);
}

TEST_F(NativeAbiTest, DestroyedTeardownWindowTakesNoMorePosts) {
    Open();
    std::int32_t code = 0;
    void* window = nullptr;
    ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
    ASSERT_EQ(QelNet_TeardownWindowDestroy(window, &code), QELNET_OK);
    EXPECT_EQ(PostFromAnotherThread(window, m_manager, m_notifier), 0);
    // The fixture still owns and releases both.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 1u);
    code = 0;
    EXPECT_EQ(QelNet_TeardownWindowDestroy(window, &code), QELNET_E_WIN32);
    EXPECT_NE(code, 0);
}

TEST_F(NativeAbiTest, AfterTheCreatingThreadEndedTheCallerReleasesOnItsOwnThread) {
    void* window = nullptr;
    std::thread creator([&] {
        Open();
        std::int32_t code = 0;
        ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
        ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
        Pump();
    });
    creator.join();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);

    std::int32_t posted = -1;
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_PostTeardown(window, m_manager, m_notifier, &posted, &code), QELNET_OK);
    EXPECT_EQ(posted, 0);
    // The dead window has no queue to flush: deleting here touches no other thread.
    EXPECT_EQ(QelNet_ManagerDelete(std::exchange(m_manager, nullptr), &code), QELNET_OK);
    EXPECT_EQ(QelNet_NotifierDestroy(m_notifier, &code), QELNET_OK);
    EXPECT_EQ(QelNet_NotifierDelete(std::exchange(m_notifier, nullptr), &code), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
}

// A creating thread builds a component with one pen and its teardown
// window; the teardown is posted to it from this thread, and it then ends
// without dispatching again, so the message goes with its queue.
void PostTeardownToAThreadThatThenEnds(void*& manager, void*& notifier) {
    void* window = nullptr;
    std::promise<void> built;
    std::promise<void> handedOver;
    std::future<void> builtDone = built.get_future();
    std::future<void> handedOverDone = handedOver.get_future();
    std::thread creator([&] {
        std::int32_t code = 0;
        std::int32_t created = 0;
        EXPECT_EQ(QelNet_NotifierCreate(&notifier, &created, &code), QELNET_OK);
        EXPECT_EQ(QelNet_ManagerCreate(notifier, &manager, &code), QELNET_OK);
        EXPECT_EQ(QelNet_ManagerPopulate(manager, &code), QELNET_OK);
        EXPECT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
        EXPECT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
        Pump();
        built.set_value();
        handedOverDone.wait();
    });
    builtDone.wait();
    std::int32_t posted = -1;
    EXPECT_EQ(QelNet_PostTeardown(window, std::exchange(manager, nullptr), std::exchange(notifier, nullptr), &posted,
                                  nullptr),
              QELNET_OK);
    EXPECT_EQ(posted, 1);
    handedOver.set_value();
    creator.join();
}

TEST_F(NativeAbiTest, TeardownLostWithItsThreadIsReleasedByTheNextLook) {
    PostTeardownToAThreadThatThenEnds(m_manager, m_notifier);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 0);

    std::uint32_t released = 0;
    ASSERT_EQ(QelNet_ReleaseOrphanedTeardowns(&released), QELNET_OK);
    EXPECT_EQ(released, 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
    // Released once only.
    ASSERT_EQ(QelNet_ReleaseOrphanedTeardowns(&released), QELNET_OK);
    EXPECT_EQ(released, 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
}

TEST_F(NativeAbiTest, TeardownWhoseThreadLivesIsLeftToThatThread) {
    Open();
    std::int32_t code = 0;
    void* window = nullptr;
    ASSERT_EQ(QelNet_TeardownWindowCreate(&window, &code), QELNET_OK);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(PostFromAnotherThread(window, std::exchange(m_manager, nullptr), std::exchange(m_notifier, nullptr)),
              1);

    std::uint32_t released = 1;
    std::int32_t status = -1;
    std::thread looker([&] { status = QelNet_ReleaseOrphanedTeardowns(&released); });
    looker.join();
    EXPECT_EQ(status, QELNET_OK);
    EXPECT_EQ(released, 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);

    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1);
    ASSERT_EQ(QelNet_ReleaseOrphanedTeardowns(&released), QELNET_OK);
    EXPECT_EQ(released, 0u);
}

#if !defined(_WIN32)
// Runs at exit after the component's own clean-up: reports through the exit
// code whether that released the lost teardown.
void ExitWithWhetherTheTeardownWasReleased() {
    _exit(QelSim_OpenHandles() == 0 && QelSim_CallCount("QEL_PenClose") == 1 ? 0 : 1);
}
#endif

TEST_F(NativeAbiTest, TeardownLostWithItsThreadIsReleasedAtProcessExit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows forbids calls into other modules while the process ends";
#else
    // A fresh process, so that the component's list of teardowns is made
    // after the exit check is registered and so goes before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(&ExitWithWhetherTheTeardownWasReleased);
            PostTeardownToAThreadThatThenEnds(m_manager, m_notifier);
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
