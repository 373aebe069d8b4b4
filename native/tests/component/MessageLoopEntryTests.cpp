// The message loop entries of hosts without a loop of their own: the wait
// sees what is already queued, and the loop's step waits for one message and
// dispatches it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "QelTest.h"
#include "Win32Api.h"
#include "component/QelNetNative.h"

namespace {

constexpr UINT kMessage = WM_APP + 7;

std::vector<WPARAM>& Dispatched() {
    static std::vector<WPARAM> s_dispatched;
    return s_dispatched;
}

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMessage) {
        Dispatched().push_back(wParam);
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

class MessageLoopEntryTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        qeltest::DropQueued();
        Dispatched().clear();
        static const char* const kClassName = "Qel.Test.MessageLoopEntry";
        WNDCLASSA wndClass{};
        if (!GetClassInfoA(GetModuleHandleA(nullptr), kClassName, &wndClass)) {
            wndClass.lpfnWndProc = RecordingProc;
            wndClass.hInstance = GetModuleHandleA(nullptr);
            wndClass.lpszClassName = kClassName;
            ASSERT_NE(RegisterClassA(&wndClass), 0);
        }
        m_hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hWnd, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_hWnd);
        qeltest::DropQueued();
        QelTest::TearDown();
    }

    HWND m_hWnd = nullptr;
};

// A message that a peek has seen and left is still pending: the wait must
// not sleep through it.
TEST_F(MessageLoopEntryTest, WaitReportsAMessageAlreadySeenByAPeek) {
    ASSERT_TRUE(PostMessageA(m_hWnd, kMessage, 1, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    QelNetBool arrived = 0;
    ASSERT_EQ(QelNet_WaitMessage(0, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 1);
    ASSERT_EQ(QelNet_WaitMessage(0, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 1) << "the wait took the message";
}

// What one step after another does with what was queued: wParam 0 stands
// for a quit, any other value for a message to the window.
struct SStepCase {
    const char* name;
    std::vector<WPARAM> queued;
    // Per step: the message it dispatched (0 for none), and whether it took the quit.
    std::vector<std::pair<WPARAM, bool>> steps;
};

const SStepCase kStepCases[] = {
    {"OneMessagePerStepInQueueOrder", {1, 2, 0}, {{1, false}, {2, false}, {0, true}}},
    // As on Windows, a pending quit comes only once no posted message is left.
    {"QuitComesAfterThePostedMessages", {1, 0, 2}, {{1, false}, {2, false}, {0, true}}},
};

TEST_F(MessageLoopEntryTest, EachStepDispatchesTheNextMessageOrTakesTheQuit) {
    for (const SStepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        for (const WPARAM queued : c.queued) {
            if (queued == 0) {
                PostQuitMessage(0);
            } else {
                ASSERT_TRUE(PostMessageA(m_hWnd, kMessage, queued, 0));
            }
        }
        std::vector<std::pair<WPARAM, bool>> steps;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Dispatched().clear();
            std::uint32_t dispatched = 7;
            QelNetBool quit = 7;
            ASSERT_EQ(QelNet_GetAndDispatchOne(&dispatched, &quit), QELNET_OK);
            ASSERT_EQ(dispatched, Dispatched().size());
            ASSERT_TRUE(quit == QELNET_FALSE || quit == QELNET_TRUE) << int{quit};
            steps.emplace_back(Dispatched().empty() ? 0 : Dispatched().front(), quit == QELNET_TRUE);
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// With nothing queued the step waits, as GetMessageA does, until a message
// arrives from another thread.
TEST_F(MessageLoopEntryTest, StepOnAnEmptyQueueWaitsForTheNextMessage) {
    const HWND hWnd = m_hWnd;
    std::thread poster([hWnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(hWnd, kMessage, 3, 0);
    });
    std::uint32_t dispatched = 0;
    QelNetBool quit = 0;
    const std::int32_t status = QelNet_GetAndDispatchOne(&dispatched, &quit);
    poster.join();
    ASSERT_EQ(status, QELNET_OK);
    EXPECT_EQ(dispatched, 1u);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(Dispatched(), std::vector<WPARAM>{3});
}

} // namespace
