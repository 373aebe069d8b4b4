// The window behind a synchronization context of the .NET side: posts from
// any thread reach its forwarder on the window's thread, in order, and wake
// a thread that waits for messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "QelTest.h"
#include "Win32Api.h"
#include "component/QelNetNative.h"

using qeltest::Pump;

namespace {

// What each call of the forwarder saw: its context and its thread.
struct SWork {
    void* m_context;
    std::thread::id m_thread;

    // Compares context and thread together, so one EXPECT_EQ on the whole vector checks count,
    // order and thread at once.
    bool operator==(const SWork&) const = default;
};
std::vector<SWork> g_work;
// The thread id is taken inside the call, so it names the thread that dispatches the work, not the
// one that posted it.
void QELNET_CALL RecordingWork(void* context) { g_work.push_back({context, std::this_thread::get_id()}); }

class ContextWindowEntry : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_work.clear();
        ASSERT_EQ(QelNet_SetContextForwarder(&RecordingWork), QELNET_OK);
        std::int32_t code = 0;
        ASSERT_EQ(QelNet_CreateContextWindow(&m_window, &code), QELNET_OK);
        ASSERT_NE(m_window, nullptr);
    }

    void TearDown() override {
        // Null once a test has destroyed the window itself, which keeps it from being destroyed
        // twice.
        if (m_window != nullptr) {
            EXPECT_EQ(QelNet_DestroyContextWindow(m_window, nullptr), QELNET_OK);
        }
        QelNet_SetContextForwarder(nullptr);
        QelTest::TearDown();
    }

    void* m_window = nullptr;
};

TEST_F(ContextWindowEntry, PostsFromAnyThreadReachTheForwarderOnTheWindowsThreadInOrder) {
    int first = 0;
    int second = 0;
    ASSERT_EQ(QelNet_PostToContextWindow(m_window, &first, nullptr), QELNET_OK);
    // Joining at once puts the second post after the first, so the expected order is fixed even
    // though two threads post.
    std::thread([&] { EXPECT_EQ(QelNet_PostToContextWindow(m_window, &second, nullptr), QELNET_OK); }).join();
    EXPECT_TRUE(g_work.empty()); // only the window's thread runs them, when it dispatches
    Pump();
    const std::thread::id here = std::this_thread::get_id();
    EXPECT_EQ(g_work, (std::vector<SWork>{{&first, here}, {&second, here}}));
}

TEST_F(ContextWindowEntry, APostFromAnotherThreadWakesTheWindowsThreadWaitingForMessages) {
    int posted = 0;
    // The pause gives this thread time to enter its wait before the post comes; it makes that
    // likely, not certain.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(QelNet_PostToContextWindow(m_window, &posted, nullptr), QELNET_OK);
    });
    QelNetBool arrived = 0;
    // EXPECT rather than ASSERT: an early return would destroy a joinable std::thread, which ends
    // the process.
    EXPECT_EQ(QelNet_WaitMessage(60'000, &arrived), QELNET_OK);
    poster.join();
    EXPECT_EQ(arrived, 1);
    Pump();
    EXPECT_EQ(g_work, (std::vector<SWork>{{&posted, std::this_thread::get_id()}}));
}

TEST_F(ContextWindowEntry, WorkQueuedWhenTheWindowGoesIsDroppedAndLaterPostsAreRefused) {
    ASSERT_EQ(QelNet_PostToContextWindow(m_window, nullptr, nullptr), QELNET_OK);
    // Clears the member so that TearDown skips it, while the local copy keeps the old value for
    // the late post below.
    void* const window = std::exchange(m_window, nullptr);
    ASSERT_EQ(QelNet_DestroyContextWindow(window, nullptr), QELNET_OK);
    Pump();
    // A null context would still be recorded as an entry, so an empty list means that the
    // forwarder was not called.
    EXPECT_TRUE(g_work.empty());
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_PostToContextWindow(window, nullptr, &code), QELNET_E_WIN32);
    EXPECT_EQ(code, static_cast<std::int32_t>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ContextWindowEntry, WithoutForwarderAPostCallsNothing) {
    // Replaces the forwarder from SetUp after the window was made; the post itself still succeeds.
    ASSERT_EQ(QelNet_SetContextForwarder(nullptr), QELNET_OK);
    ASSERT_EQ(QelNet_PostToContextWindow(m_window, nullptr, nullptr), QELNET_OK);
    Pump();
    EXPECT_TRUE(g_work.empty());
}

// Needs no fixture, since no window is made. Only the window or its out pointer is at stake: a
// null context is accepted in the tests above.
TEST(ContextWindowArguments, NullPointersAreRefused) {
    EXPECT_EQ(QelNet_CreateContextWindow(nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_PostToContextWindow(nullptr, nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_DestroyContextWindow(nullptr, nullptr), QELNET_E_ARGUMENT);
}

} // namespace
