// The component's window classes are registered by whichever thread first
// makes one of its windows, so threads that start at once race to do it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qel/WindowClass.h"

namespace {

LRESULT CALLBACK IgnoringProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Each round a class the process has never seen, so that every round is a
// fresh race between looking for the class and registering it.
TEST(EnsureWindowClass, ThreadsThatFindTheClassMissingAtOnceCanAllMakeItsWindows) {
    constexpr int kRounds = 30;
    constexpr int kThreads = 4;
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "Tavrex::Qel::Test::Raced" + std::to_string(round);
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = &IgnoringProc;
        wndClass.hInstance = hInstance;
        wndClass.lpszClassName = name.c_str();
        std::atomic<int> waiting{kThreads};
        std::atomic<int> failures{0};
        std::atomic<DWORD> lastError{ERROR_SUCCESS};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() != 0) {
                    std::this_thread::yield();
                }
                // Usable at once: each makes a window of the class.
                const HWND hWnd = qel::EnsureWindowClass(wndClass)
                                      ? CreateWindowExA(0, wndClass.lpszClassName, nullptr, WS_POPUP, 0, 0, 0, 0,
                                                        nullptr, nullptr, hInstance, nullptr)
                                      : nullptr;
                if (hWnd == nullptr) {
                    lastError.store(GetLastError());
                    failures.fetch_add(1);
                } else if (DestroyWindow(hWnd) == FALSE) {
                    failures.fetch_add(1);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(failures.load(), 0) << "round " << round << ", Windows error " << lastError.load();
        WNDCLASSA registered{};
        ASSERT_NE(GetClassInfoA(hInstance, name.c_str(), &registered), FALSE);
        EXPECT_EQ(registered.lpfnWndProc, &IgnoringProc);
    }
}

} // namespace
