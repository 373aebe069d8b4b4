// DispatchMessageA, GetMessageA's results and MsgWaitForMultipleObjects.
#include "MessagingTestSupport.h"

#include <string>
#include <thread>

namespace {

// Lies in the WM_USER range, which the system leaves to window classes, so a filter from kMessage
// to kMessage picks out what the tests post and no system traffic.
constexpr UINT kMessage = WM_USER + 5;

using DispatchTest = MessagingTest;

TEST_F(DispatchTest, CallsTheWindowsProcedureAndReturnsItsResult) {
    HWND hWnd = CreateTestWindow();
    ASSERT_TRUE(PostMessageA(hWnd, kMessage, 7, -9));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Creating the window already sent it messages, and these are logged too; without the clear
    // the count of one below would not hold.
    Calls().clear();

    EXPECT_EQ(DispatchMessageA(&msg), kRecordedResult);

    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].hWnd, hWnd);
    EXPECT_EQ(Calls()[0].message, kMessage);
    EXPECT_EQ(Calls()[0].wParam, 7u);
    // LPARAM is signed, so the negative value also shows that the sign survives the queue and the
    // dispatch.
    EXPECT_EQ(Calls()[0].lParam, -9);
}

// Messages that reach no procedure: DispatchMessageA returns 0.
enum EUndelivered { kThreadMessage, kDestroyedWindow, kFromAnotherThread };

struct SUndeliveredCase {
    const char* name;
    EUndelivered kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const SUndeliveredCase& c, std::ostream* os) { *os << c.name; }

// MessagingTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UndeliveredTest : public MessagingTest, public ::testing::WithParamInterface<SUndeliveredCase> {};

TEST_P(UndeliveredTest, IsNotDispatched) {
    EUndelivered kind = GetParam().kind;
    // A message posted to a null window goes to the calling thread's own queue and belongs to no
    // window.
    HWND hWnd = kind == kThreadMessage ? nullptr : CreateTestWindow();
    ASSERT_TRUE(PostMessageA(hWnd, kMessage, 1, 2));
    MSG msg{};
    // The message has to be off the queue before the window is destroyed, because destruction
    // discards what is still posted to that window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    if (kind == kDestroyedWindow) {
        ASSERT_TRUE(DestroyWindow(hWnd));
    }
    // DestroyWindow sends its own messages to the procedure; clearing after it leaves the log to
    // the dispatch alone.
    Calls().clear();

    // Starts at a value other than the expected 0, so that the check proves the call returned it.
    LRESULT result = -1;
    DWORD dwError = ERROR_SUCCESS;
    if (kind == kFromAnotherThread) {
        // A window's procedure runs on the window's thread only.
        std::thread other([&] {
            result = DispatchMessageA(&msg);
            // The last error is kept per thread, so it must be read here and not after the join.
            dwError = GetLastError();
        });
        other.join();
        EXPECT_EQ(dwError, ERROR_MESSAGE_SYNC_ONLY);
    } else {
        result = DispatchMessageA(&msg);
    }

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Calls().empty());
}

const SUndeliveredCase kUndeliveredCases[] = {
    {"ThreadMessage", kThreadMessage},
    {"DestroyedWindow", kDestroyedWindow},
    {"WindowOfAnotherThread", kFromAnotherThread},
};

INSTANTIATE_TEST_SUITE_P(Dispatch, UndeliveredTest, ::testing::ValuesIn(kUndeliveredCases), SCaseName());

// Records entering and leaving; the first message pumps the rest of the
// queue from inside its procedure and posts one more on the way.
std::vector<std::string>& Trace() {
    static std::vector<std::string> s_trace;
    return s_trace;
}

// Message 0 runs a nested loop while its own dispatch is still open. Each call returns wParam +
// 100, so the outer dispatch must yield 100 although the nested ones return 101, 102 and 104.
LRESULT CALLBACK NestingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kMessage) {
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    Trace().push_back("enter " + std::to_string(wParam));
    if (wParam == 1) {
        // Goes behind message 2, which is already queued, so the nested loop reaches it last.
        PostMessageA(hWnd, kMessage, 4, 0);
    }
    if (wParam == 0) {
        MSG inner{};
        // PeekMessageA returns FALSE on an empty queue, which ends the loop; GetMessageA would
        // block here.
        while (PeekMessageA(&inner, hWnd, kMessage, kMessage, PM_REMOVE)) {
            DispatchMessageA(&inner);
        }
    }
    Trace().push_back("leave " + std::to_string(wParam));
    return static_cast<LRESULT>(wParam) + 100;
}

TEST_F(DispatchTest, ProceduresMayPeekPostAndDispatchWhileDispatched) {
    Trace().clear();
    HWND hWnd = CreateTestWindow(NestingProc);
    for (WPARAM i = 0; i < 3; ++i) {
        ASSERT_TRUE(PostMessageA(hWnd, kMessage, i, 0));
    }
    MSG msg{};
    // Takes only message 0; 1 and 2 stay queued for the nested loop.
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, kMessage, kMessage, PM_REMOVE));

    EXPECT_EQ(DispatchMessageA(&msg), 100);

    // "leave 0" comes last because the whole loop runs inside message 0, and "enter 4" follows
    // "leave 2" because posting does not call the procedure.
    const std::vector<std::string> expected{"enter 0", "enter 1", "leave 1", "enter 2",
                                            "leave 2", "enter 4", "leave 4", "leave 0"};
    EXPECT_EQ(Trace(), expected);
    EXPECT_TRUE(Drain().empty());
}

LRESULT CALLBACK FirstClassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == kMessage ? 1 : DefWindowProcA(hWnd, message, wParam, lParam);
}

LRESULT CALLBACK SecondClassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == kMessage ? 2 : DefWindowProcA(hWnd, message, wParam, lParam);
}

// The second window is posted to first, so the results 2 and then 1 follow the message's window
// and not the order of creation.
TEST_F(DispatchTest, EachWindowKeepsItsClasssProcedure) {
    HWND hFirst = CreateTestWindow(FirstClassProc);
    HWND hSecond = CreateTestWindow(SecondClassProc);
    ASSERT_TRUE(PostMessageA(hSecond, kMessage, 0, 0));
    ASSERT_TRUE(PostMessageA(hFirst, kMessage, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 2);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 1);
}

// GetMessageA's three results.
enum EQueued { kWindowMessage, kQuitMessage, kInvalidFilter };

struct SGetCase {
    const char* name;
    EQueued queued;
    // BOOL is an int and carries -1 as well, so a bare truth test would take the error for a
    // message.
    BOOL result;
    DWORD dwError; // checked when not 0
};

void PrintTo(const SGetCase& c, std::ostream* os) { *os << c.name; }

const SGetCase kGetCases[] = {
    {"MessageGivesTrue", kWindowMessage, TRUE, 0},
    {"QuitGivesFalseAndTheExitCode", kQuitMessage, FALSE, 0},
    {"DestroyedWindowFilterGivesMinusOne", kInvalidFilter, -1, ERROR_INVALID_WINDOW_HANDLE},
};

class GetMessageTest : public MessagingTest, public ::testing::WithParamInterface<SGetCase> {};

// Each case has its outcome ready before the call, since GetMessageA would otherwise block the
// test.
TEST_P(GetMessageTest, Returns) {
    const SGetCase& c = GetParam();
    HWND hWnd = CreateTestWindow();
    HWND hFilter = nullptr;
    switch (c.queued) {
    case kWindowMessage:
        ASSERT_TRUE(PostMessageA(hWnd, kMessage, 3, 0));
        break;
    case kQuitMessage:
        // The exit code arrives in WM_QUIT's wParam; it equals the 3 posted in the window case, so
        // one check below serves both.
        PostQuitMessage(3);
        break;
    case kInvalidFilter:
        hFilter = DestroyedWindow();
        break;
    }
    MSG msg{};
    // Keeps an error left by an earlier call from passing the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetMessageA(&msg, hFilter, 0, 0), c.result);
    if (c.dwError != 0) {
        EXPECT_EQ(GetLastError(), c.dwError);
    } else {
        EXPECT_EQ(msg.message, c.queued == kQuitMessage ? WM_QUIT : kMessage);
        EXPECT_EQ(msg.wParam, 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Get, GetMessageTest, ::testing::ValuesIn(kGetCases), SCaseName());

// MsgWaitForMultipleObjects without handles: input at once or time out.
struct SMsgWaitCase {
    const char* name;
    // Read only when bAnything is true; the empty-queue cases fill it with a placeholder.
    EQueued queued;
    bool bAnything;
    DWORD dwMilliseconds;
    DWORD result;
};

void PrintTo(const SMsgWaitCase& c, std::ostream* os) { *os << c.name; }

const SMsgWaitCase kMsgWaitCases[] = {
    {"EmptyQueueTimesOutAtOnce", kWindowMessage, false, 0, WAIT_TIMEOUT},
    {"EmptyQueueTimesOutLater", kWindowMessage, false, 10, WAIT_TIMEOUT},
    {"PostedMessageEndsTheWait", kWindowMessage, true, 0, WAIT_OBJECT_0},
    {"QuitEndsTheWait", kQuitMessage, true, 0, WAIT_OBJECT_0},
};

class MsgWaitTest : public MessagingTest, public ::testing::WithParamInterface<SMsgWaitCase> {};

TEST_P(MsgWaitTest, Returns) {
    const SMsgWaitCase& c = GetParam();
    HWND hWnd = CreateTestWindow();
    if (c.bAnything && c.queued == kQuitMessage) {
        PostQuitMessage(0);
    } else if (c.bAnything) {
        ASSERT_TRUE(PostMessageA(hWnd, kMessage, 0, 0));
    }
    // Input is reported as WAIT_OBJECT_0 plus the handle count, which with no handles is
    // WAIT_OBJECT_0 itself.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, c.dwMilliseconds, QS_ALLINPUT), c.result);
}

INSTANTIATE_TEST_SUITE_P(MsgWait, MsgWaitTest, ::testing::ValuesIn(kMsgWaitCases), SCaseName());

// MsgWaitForMultipleObjectsEx with MWMO_INPUTAVAILABLE: a message already
// seen by a peek, and still queued, ends the wait at once.
TEST_F(DispatchTest, InputAvailableWaitSeesAMessageAlreadyPeeked) {
    const HWND hWnd = CreateTestWindow();
    ASSERT_TRUE(PostMessageA(hWnd, kMessage, 0, 0));
    MSG msg{};
    // The peek leaves the message queued but marks it as seen, and a wait without the flag would
    // then count only newer input.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // With the message removed the same wait times out, so the flag reports what is queued and not
    // what has been.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
}

} // namespace
