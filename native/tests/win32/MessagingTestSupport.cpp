/*
 * Gives window message tests an emptied thread queue, a new window class for each window and a log
 * of the calls its procedure receives. The log is static and outlives the fixture object, so it is
 * cleared before and after each test. Created windows are collected in m_windows, and TearDown
 * destroys them before the last drain, which also removes whatever the destruction left queued.
 */
#include "MessagingTestSupport.h"

#include <atomic>

void MessagingTest::SetUp() {
    Drain();
    Calls().clear();
}

void MessagingTest::TearDown() {
    // May include windows a test has already destroyed; DestroyWindow then fails and the result is
    // ignored.
    for (HWND hWnd : m_windows) {
        DestroyWindow(hWnd);
    }
    Drain();
    Calls().clear();
}

std::string MessagingTest::RegisterUniqueClass(WNDPROC proc) {
    // RegisterClassA refuses a name already registered in the module, hence the counter.
    static std::atomic<int> s_next{0};
    std::string name = "Qel.Test.Window." + std::to_string(s_next++);
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = proc;
    wndClass.hInstance = Instance();
    wndClass.lpszClassName = name.c_str();
    EXPECT_NE(RegisterClassA(&wndClass), 0) << "error " << GetLastError();
    return name;
}

HWND MessagingTest::CreateTestWindow(WNDPROC proc) {
    std::string name = RegisterUniqueClass(proc);
    HWND hWnd = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    EXPECT_NE(hWnd, nullptr) << "error " << GetLastError();
    m_windows.push_back(hWnd);
    return hWnd;
}

HWND MessagingTest::DestroyedWindow() {
    HWND hWnd = CreateTestWindow();
    EXPECT_TRUE(DestroyWindow(hWnd));
    return hWnd;
}

std::vector<MSG> MessagingTest::Drain() {
    std::vector<MSG> messages;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Other messages are removed as well but not returned, so system traffic does not upset a
        // check for an empty result.
        if (IsTestMessage(msg.message) || msg.message == WM_QUIT) {
            messages.push_back(msg);
        }
    }
    return messages;
}

LRESULT CALLBACK MessagingTest::RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Calls().push_back(SCall{hWnd, message, wParam, lParam});
    return IsTestMessage(message) ? kRecordedResult : DefWindowProcA(hWnd, message, wParam, lParam);
}

std::vector<SCall>& MessagingTest::Calls() {
    static std::vector<SCall> s_calls;
    return s_calls;
}
