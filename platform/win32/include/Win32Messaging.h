/*
 * The window-messaging subset of USER32 and KERNEL32 that this project uses,
 * for platforms that have no Windows. Same names, same semantics: windows
 * belong to the thread that created them, every thread has its own message
 * queue, PostMessageA is safe from any thread, GetLastError is per thread.
 * Never included on Windows, where <windows.h> provides all of this.
 */
#ifndef WIN32MESSAGING_H
#define WIN32MESSAGING_H

#include <stdint.h>

#if defined(_WIN32)
#error "Win32Messaging.h stands in for <windows.h> on other platforms only"
#endif

#define WIN32MSG_EXPORT __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uint16_t ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__* HBRUSH;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    int32_t x;
    int32_t y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

#define FALSE 0
#define TRUE 1

#define WM_NULL 0x0000u
#define WM_DESTROY 0x0002u
#define WM_QUIT 0x0012u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define WS_POPUP 0x80000000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define GWLP_USERDATA (-21)

#define INFINITE 0xFFFFFFFFu
#define QS_ALLINPUT 0x04FFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MWMO_INPUTAVAILABLE 0x0004u

#define ERROR_SUCCESS 0u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_MESSAGE_SYNC_ONLY 1159u
#define ERROR_MOD_NOT_FOUND 126u

#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_DETACH 3u

/* USER32 */
WIN32MSG_EXPORT BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
WIN32MSG_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
WIN32MSG_EXPORT HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                            HINSTANCE hInstance, LPVOID lpParam);
WIN32MSG_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd);
/* From any thread: whether the handle names a window that exists (not yet
   destroyed, and its thread not ended). */
WIN32MSG_EXPORT BOOL WINAPI IsWindow(HWND hWnd);
/* A window's data, from any thread: GWLP_USERDATA, or at a byte offset the
   LONG_PTR of its class's cbWndExtra bytes, zero when the window is made.
   0 with ERROR_INVALID_INDEX for an index outside them; Set returns the value
   it replaced. */
WIN32MSG_EXPORT LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
WIN32MSG_EXPORT LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WIN32MSG_EXPORT LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN32MSG_EXPORT BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN32MSG_EXPORT BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                         UINT wRemoveMsg);
WIN32MSG_EXPORT BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WIN32MSG_EXPORT LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
WIN32MSG_EXPORT void WINAPI PostQuitMessage(int nExitCode);
/* Only nCount 0 is supported: waits until the calling thread's queue holds a
   message (WAIT_OBJECT_0) or the time is up (WAIT_TIMEOUT). */
WIN32MSG_EXPORT DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const void* pHandles, BOOL fWaitAll,
                                                       DWORD dwMilliseconds, DWORD dwWakeMask);
/* The same wait; it always returns while anything is queued, as Windows does
   with MWMO_INPUTAVAILABLE, so dwFlags changes nothing. */
WIN32MSG_EXPORT DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const void* pHandles, DWORD dwMilliseconds,
                                                         DWORD dwWakeMask, DWORD dwFlags);

/* KERNEL32 */
WIN32MSG_EXPORT DWORD WINAPI GetLastError(void);
WIN32MSG_EXPORT void WINAPI SetLastError(DWORD dwErrCode);
WIN32MSG_EXPORT void WINAPI Sleep(DWORD dwMilliseconds);
WIN32MSG_EXPORT DWORD WINAPI GetCurrentThreadId(void);
/* NULL: the main program's module; otherwise the loaded module of that file name. */
WIN32MSG_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

/* Loader stand-in: Linux runs no DllMain. A module's static initialiser calls
   this with an address inside the module; it finds the module's base, the
   same HINSTANCE that GetModuleHandleA returns for its file name, and calls
   dllMain(hModule, DLL_PROCESS_ATTACH, NULL). */
WIN32MSG_EXPORT void WINAPI Win32Msg_AttachModule(const void* addressInModule,
                                                  BOOL(WINAPI* dllMain)(HINSTANCE, DWORD, LPVOID));

#ifdef __cplusplus
}
#endif

#endif
