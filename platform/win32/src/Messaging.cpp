// The USER32 entry points: argument checks and Windows error codes here,
// windows and queues in CWindowRegistry and CThreadQueue.
#include "CThreadState.h"
#include "CWindowRegistry.h"

using namespace win32msg;

namespace {

// PeekMessage's pseudo-window for "thread messages only".
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Builds the peek filter; false, with the error set, for a handle that
// names no window. A window of another thread is a valid filter that no
// message of this thread's queue matches.
bool MakeFilter(HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, SFilter& filter) {
    filter.bAnyWindow = hWnd == nullptr;
    filter.hWnd = hWnd == kThreadMessagesOnly ? nullptr : hWnd;
    filter.min = wMsgFilterMin;
    filter.max = wMsgFilterMin == 0 && wMsgFilterMax == 0 ? 0xFFFFFFFFu : wMsgFilterMax;
    if (filter.hWnd != nullptr && !CWindowRegistry::Instance().Exists(hWnd)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// The last window this thread dispatched to among its own, and its
// procedure. Only the owning thread destroys a window, and handles are not
// reused, so the entry holds until this thread destroys that window; the
// usual loop then dispatches without touching the shared registry.
struct SDispatchCache {
    HWND hWnd = nullptr;
    WNDPROC proc = nullptr;
};
thread_local SDispatchCache t_lastDispatched;

MSG MakeMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = TickCount();
    return msg;
}

} // namespace

extern "C" {

WIN32MSG_EXPORT BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass) {
    if (lpClassName == nullptr || lpWndClass == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD dwError = ERROR_SUCCESS;
    if (!CWindowRegistry::Instance().FindClass(hInstance, lpClassName, *lpWndClass, dwError)) {
        SetError(dwError);
        return FALSE;
    }
    return TRUE;
}

WIN32MSG_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (lpWndClass == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD dwError = ERROR_SUCCESS;
    ATOM atom = CWindowRegistry::Instance().AddClass(*lpWndClass, dwError);
    if (atom == 0) {
        SetError(dwError);
    }
    return atom;
}

WIN32MSG_EXPORT HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                                            HINSTANCE hInstance, LPVOID) {
    DWORD dwError = ERROR_SUCCESS;
    HWND hWnd = CWindowRegistry::Instance().AddWindow(hInstance, lpClassName, dwError);
    if (hWnd == nullptr) {
        SetError(dwError);
    }
    return hWnd;
}

WIN32MSG_EXPORT BOOL WINAPI IsWindow(HWND hWnd) {
    return hWnd != nullptr && CWindowRegistry::Instance().Exists(hWnd) ? TRUE : FALSE;
}

WIN32MSG_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd) {
    CWindowRegistry& registry = CWindowRegistry::Instance();
    WNDPROC proc = nullptr;
    DWORD dwError = ERROR_SUCCESS;
    if (!registry.BeginDestroy(hWnd, CurrentQueueIfAny(), proc, dwError)) {
        SetError(dwError);
        return FALSE;
    }
    // The window still exists while it hears of its end, as on Windows;
    // whatever is posted to it meanwhile goes with it. It goes even when
    // its procedure throws, rather than staying half destroyed.
    struct SEndDestroy {
        CWindowRegistry& registry;
        HWND hWnd;
        ~SEndDestroy() {
            registry.EndDestroy(hWnd);
            if (t_lastDispatched.hWnd == hWnd) {
                t_lastDispatched = SDispatchCache{};
            }
        }
    } endDestroy{registry, hWnd};
    if (proc != nullptr) {
        proc(hWnd, WM_DESTROY, 0, 0);
    }
    return TRUE;
}

WIN32MSG_EXPORT LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    LONG_PTR value = 0;
    DWORD dwError = ERROR_SUCCESS;
    if (!CWindowRegistry::Instance().ReadData(hWnd, nIndex, value, dwError)) {
        SetError(dwError);
        return 0;
    }
    return value;
}

WIN32MSG_EXPORT LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    LONG_PTR previous = 0;
    DWORD dwError = ERROR_SUCCESS;
    if (!CWindowRegistry::Instance().WriteData(hWnd, nIndex, dwNewLong, previous, dwError)) {
        SetError(dwError);
        return 0;
    }
    return previous;
}

WIN32MSG_EXPORT LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

WIN32MSG_EXPORT BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg = MakeMessage(hWnd, Msg, wParam, lParam);
    // A null window posts a thread message to the calling thread.
    if (hWnd == nullptr) {
        CurrentQueue().Post(msg);
        return TRUE;
    }
    if (!CWindowRegistry::Instance().Post(msg)) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

WIN32MSG_EXPORT BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                         UINT wRemoveMsg) {
    if (lpMsg == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SFilter filter{};
    if (!MakeFilter(hWnd, wMsgFilterMin, wMsgFilterMax, filter)) {
        return FALSE;
    }
    return CurrentQueue().Peek(*lpMsg, filter, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

WIN32MSG_EXPORT BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (lpMsg == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    SFilter filter{};
    // Only this thread could destroy the window, and it waits here, so the
    // check holds for the whole wait.
    if (!MakeFilter(hWnd, wMsgFilterMin, wMsgFilterMax, filter)) {
        return -1;
    }
    CurrentQueue().Get(*lpMsg, filter);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

WIN32MSG_EXPORT LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (lpMsg == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpMsg->hwnd == nullptr) {
        return 0;
    }
    WNDPROC proc = nullptr;
    if (lpMsg->hwnd == t_lastDispatched.hWnd) {
        proc = t_lastDispatched.proc;
    } else {
        bool bOwned = false;
        if (!CWindowRegistry::Instance().Procedure(lpMsg->hwnd, CurrentQueueIfAny(), proc, bOwned)) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Windows runs a window's procedure on the window's own thread only.
        if (!bOwned) {
            SetError(ERROR_MESSAGE_SYNC_ONLY);
            return 0;
        }
        t_lastDispatched = SDispatchCache{lpMsg->hwnd, proc};
    }
    return proc == nullptr ? 0 : proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

WIN32MSG_EXPORT void WINAPI PostQuitMessage(int nExitCode) { CurrentQueue().PostQuit(nExitCode); }

WIN32MSG_EXPORT DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const void*, BOOL, DWORD dwMilliseconds, DWORD) {
    if (nCount != 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return CurrentQueue().Wait(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

WIN32MSG_EXPORT DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const void* pHandles, DWORD dwMilliseconds,
                                                         DWORD dwWakeMask, DWORD) {
    return MsgWaitForMultipleObjects(nCount, pHandles, FALSE, dwMilliseconds, dwWakeMask);
}

} // extern "C"
