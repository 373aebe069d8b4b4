// Which queued message PeekMessageA takes for a window and range filter,
// and what stays queued, as a table of cases.
#include "MessagingTestSupport.h"

#include <vector>

namespace {

// Where a case posts and what it filters on.
enum EWindow {
    kThread, // posts: a thread message (null window)
    kA,
    kB,
    kAnyWindow, // filter: null window, any window and thread messages
    kGone,      // filter: a destroyed window
    kQuit,      // posts: PostQuitMessage(kExitCode) instead of a message
};

constexpr int kExitCode = 42;
// In the expected lists: the quit rather than the index of a posted message.
constexpr int kQuitTaken = -1;

struct SPost {
    EWindow window;
    UINT message;
};

struct SPeekCase {
    const char* name;
    std::vector<SPost> posts;
    EWindow filter;
    UINT min;
    UINT max;
    UINT flags;
    // Peeks again while a message comes, collecting all that are taken.
    bool bRepeat;
    // Indexes into posts, in the order taken, then in the order left.
    std::vector<int> taken;
    std::vector<int> left;
    // Checked after a failing first peek when not 0.
    DWORD dwError;
};

void PrintTo(const SPeekCase& c, std::ostream* os) { *os << c.name; }

constexpr UINT kNote = WM_APP + 1000; // the notification number the component filters on
constexpr UINT kU = WM_USER;
constexpr UINT kRemove = PM_REMOVE;
constexpr UINT kFlush = PM_REMOVE | PM_NOYIELD;

// clang-format off
const SPeekCase kPeekCases[] = {
    {"EmptyQueueHasNothing", {}, kAnyWindow, 0, 0, kRemove, false, {}, {}, 0},
    {"NullWindowTakesTheOldest", {{kA, kU}, {kB, kU + 1}, {kThread, kU + 2}}, kAnyWindow, 0, 0, kRemove, false,
     {0}, {1, 2}, 0},
    {"NullWindowTakesThreadMessages", {{kThread, kU}, {kA, kU}}, kAnyWindow, 0, 0, kRemove, false, {0}, {1}, 0},
    {"WindowFilterSkipsOtherWindows", {{kA, kU}, {kB, kU}, {kA, kU + 1}}, kB, 0, 0, kRemove, false, {1}, {0, 2}, 0},
    {"WindowFilterSkipsThreadMessages", {{kThread, kU}, {kA, kU}}, kA, 0, 0, kRemove, false, {1}, {0}, 0},
    {"WindowFilterWithoutItsMessagesHasNothing", {{kA, kU}, {kThread, kU}}, kB, 0, 0, kRemove, false, {}, {0, 1},
     0},
    {"RangeLowerBoundIsInclusive", {{kA, kU}, {kA, kU + 1}, {kA, kU + 2}, {kA, kU + 3}}, kA, kU + 1, kU + 2, kRemove,
     false, {1}, {0, 2, 3}, 0},
    {"RangeUpperBoundIsInclusive", {{kA, kU + 3}, {kB, kU + 2}, {kA, kU}}, kAnyWindow, kU + 1, kU + 2, kRemove,
     false, {1}, {0, 2}, 0},
    {"RangeOfOneNumber", {{kA, kU}, {kA, kNote}, {kA, kU}, {kA, kNote}}, kA, kNote, kNote, kRemove, true, {1, 3},
     {0, 2}, 0},
    {"MinAboveMaxMatchesNothing", {{kA, kU}, {kA, kU + 1}, {kA, kU + 2}}, kAnyWindow, kU + 2, kU, kRemove, false,
     {}, {0, 1, 2}, 0},
    {"NoRemoveLeavesTheMessage", {{kA, kU}, {kA, kU + 1}}, kAnyWindow, 0, 0, PM_NOREMOVE, false, {0}, {0, 1}, 0},
    {"NoRemoveWithFilterLeavesTheOrder", {{kA, kU}, {kB, kU}, {kA, kU}}, kB, 0, 0, PM_NOREMOVE, false, {1},
     {0, 1, 2}, 0},
    {"NoYieldIsAccepted", {{kA, kU}, {kA, kU + 1}}, kAnyWindow, 0, 0, kFlush, false, {0}, {1}, 0},
    {"FlushFilterTakesOneWindowsNotificationsInOrder",
     {{kA, kNote}, {kB, kNote}, {kA, kU}, {kThread, kNote}, {kA, kNote}, {kB, kU}, {kA, kNote}}, kA, kNote, kNote,
     kFlush, true, {0, 4, 6}, {1, 2, 3, 5}, 0},
    {"DestroyedWindowFilterFails", {{kA, kU}}, kGone, 0, 0, kRemove, false, {}, {0}, ERROR_INVALID_WINDOW_HANDLE},
    {"QuitComesAfterQueuedMessages", {{kA, kU}, {kQuit, 0}, {kB, kU}}, kAnyWindow, 0, 0, kRemove, true,
     {0, 2, kQuitTaken}, {}, 0},
    {"QuitWaitsForMessagesPostedAfterIt", {{kQuit, 0}, {kA, kU}}, kAnyWindow, 0, 0, kRemove, false, {1},
     {kQuitTaken}, 0},
    {"QuitIgnoresTheRange", {{kA, kU}, {kQuit, 0}}, kAnyWindow, kNote, kNote, kRemove, false, {kQuitTaken}, {0}, 0},
    // The quit belongs to no window, yet a window filter takes it too once
    // nothing of that window matches: a flush of one window's messages can
    // take the application's quit.
    {"QuitReachesAWindowFilterLast", {{kB, kNote}, {kQuit, 0}, {kA, kNote}}, kA, kNote, kNote, kFlush, true,
     {2, kQuitTaken}, {0}, 0},
    {"QuitReachesAWindowWithoutMessages", {{kQuit, 0}}, kB, 0, 0, kRemove, false, {kQuitTaken}, {}, 0},
    {"NoRemoveLeavesTheQuitPending", {{kQuit, 0}}, kAnyWindow, 0, 0, PM_NOREMOVE, false, {kQuitTaken},
     {kQuitTaken}, 0},
};
// clang-format on

class PeekFilterTest : public MessagingTest, public ::testing::WithParamInterface<SPeekCase> {
protected:
    void SetUp() override {
        MessagingTest::SetUp();
        m_hA = CreateTestWindow();
        m_hB = CreateTestWindow();
        m_hGone = DestroyedWindow();
    }

    HWND Handle(EWindow window) const {
        switch (window) {
        case kA:
            return m_hA;
        case kB:
            return m_hB;
        case kGone:
            return m_hGone;
        default:
            return nullptr;
        }
    }

    // Each message carries its index in wParam and its window's tag in lParam.
    void Post(const std::vector<SPost>& posts) {
        for (std::size_t i = 0; i < posts.size(); ++i) {
            if (posts[i].window == kQuit) {
                PostQuitMessage(kExitCode);
                continue;
            }
            ASSERT_TRUE(PostMessageA(Handle(posts[i].window), posts[i].message, i, posts[i].window))
                << "error " << GetLastError();
        }
    }

    // The index that a taken message stands for, after checking that it is
    // the very message posted under that index.
    int IndexOf(const MSG& msg, const std::vector<SPost>& posts) const {
        if (msg.message == WM_QUIT) {
            EXPECT_EQ(msg.hwnd, nullptr);
            EXPECT_EQ(static_cast<int>(msg.wParam), kExitCode);
            return kQuitTaken;
        }
        EXPECT_LT(msg.wParam, posts.size());
        if (msg.wParam >= posts.size()) {
            return -2;
        }
        const SPost& post = posts[msg.wParam];
        EXPECT_EQ(msg.message, post.message);
        EXPECT_EQ(msg.hwnd, Handle(post.window));
        EXPECT_EQ(msg.lParam, static_cast<LPARAM>(post.window));
        return static_cast<int>(msg.wParam);
    }

    HWND m_hA = nullptr;
    HWND m_hB = nullptr;
    HWND m_hGone = nullptr;
};

TEST_P(PeekFilterTest, TakesTheMatchingMessagesAndLeavesTheRestInOrder) {
    const SPeekCase& c = GetParam();
    Post(c.posts);

    std::vector<int> taken;
    MSG msg{};
    SetLastError(ERROR_SUCCESS);
    while (PeekMessageA(&msg, Handle(c.filter), c.min, c.max, c.flags)) {
        taken.push_back(IndexOf(msg, c.posts));
        if (!c.bRepeat) {
            break;
        }
    }
    if (taken.empty() && c.dwError != 0) {
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    EXPECT_EQ(taken, c.taken);

    std::vector<int> left;
    for (const MSG& rest : Drain()) {
        left.push_back(IndexOf(rest, c.posts));
    }
    EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Peek, PeekFilterTest, ::testing::ValuesIn(kPeekCases), SCaseName());

} // namespace
