// Windows belong to the thread that created them: where posts go, who is
// woken, and what happens to windows and messages when a window or its
// thread ends.
#include <gmock/gmock.h>

#include "MessagingTestSupport.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace {

// WM_APP is 0x8000, so this is 0x83E8, between WM_USER and 0xC000. IsTestMessage therefore counts
// it as a message posted by a test, not one sent by the system.
constexpr UINT kMessage = WM_APP + 1000;

// Ways of waiting for input; each returns the message that woke it.
struct SWaitCase {
    const char* name;
    // Fills msg and returns true only when a message was actually taken from the calling thread's
    // queue.
    bool (*wait)(MSG& msg);
};

void PrintTo(const SWaitCase& c, std::ostream* os) { *os << c.name; }

// GetMessageA returns 0 for a quit and -1 for an error, so only a positive result counts as a wake
// by a message.
bool WaitWithGetMessage(MSG& msg) { return GetMessageA(&msg, nullptr, 0, 0) > 0; }

// The wait only reports that input is there and leaves it queued. The peek then takes the message,
// and it runs only if the wait ended with WAIT_OBJECT_0, which with no handles means input
// arrived.
bool WaitWithMsgWait(MSG& msg) {
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 &&
           PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

const SWaitCase kWaitCases[] = {
    {"GetMessageA", WaitWithGetMessage},
    {"MsgWaitForMultipleObjects", WaitWithMsgWait},
};

class WakeTest : public MessagingTest, public ::testing::WithParamInterface<SWaitCase> {};

TEST_P(WakeTest, PostFromAnotherThreadWakesTheWindowsThread) {
    HWND hWnd = CreateTestWindow();
    BOOL bPosted = FALSE;
    // Starts as TRUE, the failing value, so the last check passes only if the poster's peek really
    // ran and found nothing.
    BOOL bPosterHasMessage = TRUE;
    std::thread poster([&] {
        // Gives the window's thread time to block first; the test holds
        // either way.
        Sleep(20);
        bPosted = PostMessageA(hWnd, kMessage, 7, 8);
        MSG own{};
        bPosterHasMessage = PeekMessageA(&own, nullptr, 0, 0, PM_REMOVE);
    });
    MSG msg{};
    // Waits on the test's own thread, because that thread created the window and so gets its
    // messages. The poster's results are read only after the join.
    bool bWoken = GetParam().wait(msg);
    poster.join();

    ASSERT_TRUE(bPosted);
    ASSERT_TRUE(bWoken);
    EXPECT_EQ(msg.hwnd, hWnd);
    EXPECT_EQ(msg.message, kMessage);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, 8);
    EXPECT_FALSE(bPosterHasMessage) << "the message went to the poster's own queue";
}

INSTANTIATE_TEST_SUITE_P(Wait, WakeTest, ::testing::ValuesIn(kWaitCases), SCaseName());

using ThreadQueueTest = MessagingTest;

TEST_F(ThreadQueueTest, EachPostersMessagesArriveInPostingOrder) {
    constexpr unsigned kPosters = 4;
    constexpr unsigned kPerPoster = 500;
    HWND hWnd = CreateTestWindow();
    std::vector<std::thread> posters;
    for (unsigned poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([=] {
            for (unsigned i = 0; i < kPerPoster; ++i) {
                // wParam names the poster and lParam counts its posts, so the receiver can sort
                // the interleaved stream back into one sequence per poster.
                PostMessageA(hWnd, kMessage, poster, static_cast<LPARAM>(i));
            }
        });
    }
    std::vector<std::vector<LPARAM>> received(kPosters);
    MSG msg{};
    // Stops after 4 * 500 = 2000 messages, since a further GetMessageA would block with nothing
    // left to come. The filter keeps other windows' messages and other numbers out of the count.
    for (unsigned n = 0; n < kPosters * kPerPoster && GetMessageA(&msg, hWnd, kMessage, kMessage) > 0; ++n) {
        // Must come before the next line, which uses wParam as an index.
        ASSERT_LT(msg.wParam, kPosters);
        received[msg.wParam].push_back(msg.lParam);
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    for (const std::vector<LPARAM>& sequence : received) {
        ASSERT_EQ(sequence.size(), kPerPoster);
        // Order is checked within each poster only; how the four posters interleave is left open.
        EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end()));
    }
}

TEST_F(ThreadQueueTest, DestroyWindowDiscardsItsMessagesAndEndsTheHandle) {
    HWND hA = CreateTestWindow();
    HWND hB = CreateTestWindow();
    ASSERT_TRUE(PostMessageA(hA, kMessage, 1, 0));
    ASSERT_TRUE(PostMessageA(hB, kMessage, 2, 0));
    // A's messages lie on both sides of B's, so the discard has to pick out 1 and 3 and keep 2
    // between them.
    ASSERT_TRUE(PostMessageA(hA, kMessage, 3, 0));

    ASSERT_TRUE(DestroyWindow(hA));

    std::vector<MSG> left = Drain();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].hwnd, hB);
    EXPECT_EQ(left[0].wParam, 2u);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostMessageA(hA, kMessage, 4, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Windows versions differ in the code; only the failure is certain.
    EXPECT_FALSE(DestroyWindow(hA));
}

TEST_F(ThreadQueueTest, DestroyWindowTellsTheWindowBeforeItGoes) {
    HWND hWnd = CreateTestWindow();
    ASSERT_TRUE(DestroyWindow(hWnd));
    // Calls() also holds messages from the window's creation, so the test searches for WM_DESTROY
    // instead of expecting it at a fixed place.
    auto destroy =
        std::find_if(Calls().begin(), Calls().end(), [](const SCall& call) { return call.message == WM_DESTROY; });
    ASSERT_NE(destroy, Calls().end());
    EXPECT_EQ(destroy->hWnd, hWnd);
}

TEST_F(ThreadQueueTest, AnotherThreadCannotDestroyTheWindow) {
    HWND hWnd = CreateTestWindow();
    BOOL bDestroyed = TRUE;
    DWORD dwError = ERROR_SUCCESS;
    std::thread other([&] {
        bDestroyed = DestroyWindow(hWnd);
        // Read inside the thread that failed, because the error code is kept per thread.
        dwError = GetLastError();
    });
    other.join();
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(dwError, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(PostMessageA(hWnd, kMessage, 0, 0)) << "the window should still exist";
}

TEST_F(ThreadQueueTest, ThreadEndDestroysItsWindowsAndQueue) {
    HWND hWnd = nullptr;
    std::thread owner([&] {
        // Creates the window directly, not through CreateTestWindow, which promises to destroy it
        // at the end of the test: the test's thread may not destroy another thread's window.
        std::string name = RegisterUniqueClass(RecordingProc);
        hWnd = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
        PostMessageA(hWnd, kMessage, 1, 0);
        // A null window posts to the calling thread's own queue, so the thread ends with both a
        // window message and a thread message pending.
        PostMessageA(nullptr, kMessage, 2, 0);
    });
    owner.join();
    ASSERT_NE(hWnd, nullptr);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostMessageA(hWnd, kMessage, 3, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(DestroyWindow(hWnd));
    EXPECT_TRUE(Drain().empty()) << "the ended thread's messages reached another queue";
}

TEST_F(ThreadQueueTest, IsWindowTellsWhetherTheHandleStillNamesAWindow) {
    EXPECT_FALSE(IsWindow(nullptr));
    HWND hWnd = CreateTestWindow();
    EXPECT_TRUE(IsWindow(hWnd));
    BOOL bSeenElsewhere = FALSE;
    std::thread other([&] { bSeenElsewhere = IsWindow(hWnd); });
    other.join();
    EXPECT_TRUE(bSeenElsewhere);
    ASSERT_TRUE(DestroyWindow(hWnd));
    EXPECT_FALSE(IsWindow(hWnd));
}

// A post that meets the window's thread as it ends fails under Wine, now and
// then, with the thread not found rather than the window gone.
#if defined(_WIN32)
const DWORD kPostToAnEndingThreadErrors[] = {ERROR_INVALID_WINDOW_HANDLE, ERROR_INVALID_THREAD_ID};
#else
const DWORD kPostToAnEndingThreadErrors[] = {ERROR_INVALID_WINDOW_HANDLE};
#endif

// Posts racing the end of the window's thread either arrive or fail, and
// once they fail they never succeed again: the handle is not reused.
TEST_F(ThreadQueueTest, PostsRacingTheOwnersEndFailForGood) {
    for (int round = 0; round < 8; ++round) {
        // Atomic because the test's thread polls it while the owner is still running; a non-null
        // value means the window exists.
        std::atomic<HWND> hWnd{nullptr};
        std::thread owner([&] {
            std::string name = RegisterUniqueClass(RecordingProc);
            hWnd =
                CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
            MSG msg{};
            // Keeps the owner alive and taking messages for a while, so that its end can fall
            // among the posts below.
            for (int i = 0; i < 200; ++i) {
                PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            }
        });
        while (hWnd.load() == nullptr) {
            Sleep(0);
        }
        bool bFailed = false;
        bool bSucceededAfterFailure = false;
        DWORD dwError = ERROR_SUCCESS;
        for (int i = 0; i < 20000 && !bSucceededAfterFailure; ++i) {
            if (PostMessageA(hWnd.load(), kMessage, 0, 0)) {
                // A success counts against the test only after an earlier failure. The sequence
                // success, failure, success sets the flag on the third post and ends the loop.
                bSucceededAfterFailure = bFailed;
            } else if (!bFailed) {
                bFailed = true;
                dwError = GetLastError();
            }
        }
        owner.join();
        EXPECT_FALSE(bSucceededAfterFailure);
        // All the posts may succeed before the owner ends, and then there is no error code to
        // check. The post after the join is the one that must fail in every round.
        if (bFailed) {
            EXPECT_THAT(dwError, ::testing::AnyOfArray(kPostToAnEndingThreadErrors));
        }
        EXPECT_FALSE(PostMessageA(hWnd.load(), kMessage, 0, 0));
    }
}

TEST_F(ThreadQueueTest, PostToADestroyedWindowFailsFromAnyThread) {
    HWND hGone = DestroyedWindow();
    BOOL bPosted = TRUE;
    DWORD dwError = ERROR_SUCCESS;
    std::thread poster([&] {
        bPosted = PostMessageA(hGone, kMessage, 0, 0);
        dwError = GetLastError();
    });
    poster.join();
    EXPECT_FALSE(bPosted);
    EXPECT_EQ(dwError, ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(ThreadQueueTest, WindowHandlesAreNotReused) {
    std::set<HWND> seen;
    HWND hPrevious = nullptr;
    for (int i = 0; i < 64; ++i) {
        HWND hWnd = CreateTestWindow();
        EXPECT_TRUE(seen.insert(hWnd).second) << "handle given out twice";
        if (hPrevious != nullptr) {
            SetLastError(ERROR_SUCCESS);
            // The new window already exists here, so if it had been given the previous handle's
            // value, this post would succeed.
            EXPECT_FALSE(PostMessageA(hPrevious, kMessage, 0, 0)) << "a destroyed handle reached a new window";
            EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        }
        EXPECT_TRUE(DestroyWindow(hWnd));
        hPrevious = hWnd;
    }
}

// Between setting and reading its own code the main thread calls nothing of
// the system (creating and joining a thread may set the code on Windows):
// it only spins on flags while the other thread works.
TEST_F(ThreadQueueTest, LastErrorIsPerThread) {
    HWND hGone = DestroyedWindow();
    std::atomic<bool> bGo{false};
    std::atomic<bool> bDone{false};
    DWORD dwOtherAfterSet = 0;
    DWORD dwOtherAfterFailure = 0;
    std::thread other([&] {
        while (!bGo.load()) {
        }
        SetLastError(99);
        dwOtherAfterSet = GetLastError();
        // The failing post replaces 99 in this thread's code, which shows that a failure inside
        // the call, like SetLastError, stays off the main thread.
        PostMessageA(hGone, kMessage, 0, 0);
        dwOtherAfterFailure = GetLastError();
        bDone = true;
    });
    // Set before bGo releases the other thread, so both of that thread's changes come after it. A
    // shared code would read as ERROR_INVALID_WINDOW_HANDLE below instead of 1234.
    SetLastError(1234);
    bGo = true;
    while (!bDone.load()) {
    }
    DWORD dwMain = GetLastError();
    other.join();
    EXPECT_EQ(dwOtherAfterSet, 99u);
    EXPECT_EQ(dwOtherAfterFailure, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(dwMain, 1234u);
}

} // namespace
