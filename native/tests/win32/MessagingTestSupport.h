// Windows, classes and queue draining for the messaging tests. Win32 names
// only, so that the same tests run against the real USER32.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32Api.h"

// Names each case of a parameterised suite after its table row's name.
struct SCaseName {
    template <typename TCase>
    std::string operator()(const ::testing::TestParamInfo<TCase>& info) const {
        return std::string(info.param.name);
    }
};

// The messages a window procedure saw, on the thread that dispatched them.
struct SCall {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MessagingTest : public ::testing::Test {
protected:
    // What the recording procedure returns for a posted (non-system) message.
    static constexpr LRESULT kRecordedResult = 0x5EED;

    void SetUp() override;
    // Destroys the test's windows and empties the thread's queue, a pending
    // quit included, so that no test sees another's messages.
    void TearDown() override;

    static HINSTANCE Instance() { return GetModuleHandleA(nullptr); }
    // Registers a class of a name never used before; returns the name.
    static std::string RegisterUniqueClass(WNDPROC proc);
    // A hidden window of a fresh class with the given procedure, destroyed
    // at the end of the test.
    HWND CreateTestWindow(WNDPROC proc = RecordingProc);
    // A handle that named a window, destroyed since.
    HWND DestroyedWindow();
    // Takes every message of the calling thread that a test posted (and a
    // quit), in queue order, with the unfiltered PeekMessageA.
    static std::vector<MSG> Drain();

    // Records every message in Calls() and returns kRecordedResult for the
    // ones a test posts; system messages go to DefWindowProcA.
    static LRESULT CALLBACK RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static std::vector<SCall>& Calls();

    // Messages that a test posts, as opposed to those the system may send.
    static bool IsTestMessage(UINT message) { return message >= WM_USER && message < 0xC000u; }

private:
    std::vector<HWND> m_windows;
};
