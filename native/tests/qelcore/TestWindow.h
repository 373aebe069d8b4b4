#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "QelSim.h"
#include "Win32Api.h"

// A notification event as the test window received it.
struct SNotice {
    QEL_HANDLE hEvent = nullptr; // null once closed by Take()
    LPARAM context = 0;
    std::uint32_t event = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
};

inline QEL_HANDLE AsHandle(std::uint32_t value) {
    return reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(value));
}

// A hidden window of the calling thread that the library posts to, with a
// plain window procedure: the tests take its messages out of the queue.
class CTestWindow {
public:
    static constexpr UINT kMessage = 0x83E8;

    CTestWindow() {
        HINSTANCE hInst = GetModuleHandleA(nullptr);
        WNDCLASSA wc{};
        if (!GetClassInfoA(hInst, kClassName, &wc)) {
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = hInst;
            wc.lpszClassName = kClassName;
            RegisterClassA(&wc);
        }
        m_hWnd = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInst, nullptr);
    }
    CTestWindow(const CTestWindow&) = delete;
    CTestWindow& operator=(const CTestWindow&) = delete;
    ~CTestWindow() {
        if (m_hWnd != nullptr) {
            Take();
            DestroyWindow(m_hWnd);
        }
    }

    void* Handle() const { return m_hWnd; }
    void Destroy() {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    // Every queued notification, in queue order, with its event handle still open.
    std::vector<SNotice> TakeOpen() {
        std::vector<SNotice> notices;
        MSG msg{};
        while (PeekMessageA(&msg, m_hWnd, kMessage, kMessage, PM_REMOVE)) {
            SNotice notice;
            notice.hEvent = reinterpret_cast<QEL_HANDLE>(msg.wParam);
            notice.context = msg.lParam;
            _QEL_EVENT* record = nullptr;
            if (QEL_EventPtr(notice.hEvent, &record) >= 0 && record != nullptr) {
                std::memcpy(&notice.event, &record->event, sizeof notice.event);
                std::memcpy(&notice.param1, &record->param1, sizeof notice.param1);
                std::memcpy(&notice.param2, &record->param2, sizeof notice.param2);
            }
            notices.push_back(notice);
        }
        return notices;
    }

    // Throws queued notifications away without asking the library about them,
    // for handles that a reset has already made unknown.
    void Discard() {
        MSG msg{};
        while (PeekMessageA(&msg, m_hWnd, kMessage, kMessage, PM_REMOVE)) {
        }
    }

    // Every queued notification, its event handle read and closed; what param1
    // carries stays the caller's.
    std::vector<SNotice> Take() {
        std::vector<SNotice> notices = TakeOpen();
        for (SNotice& notice : notices) {
            QEL_CloseHandle(notice.hEvent);
            notice.hEvent = nullptr;
        }
        return notices;
    }

private:
    static constexpr const char* kClassName = "QelcoreTests::Window";
    HWND m_hWnd = nullptr;
};
