#pragma once

#include "CThreadQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace win32msg {

// Every window class and window of the process. Windows are found by handle
// under a shared lock, so posting and dispatching threads do not wait for
// each other; a window names its owning thread's queue, and a post goes to
// that queue while the lock keeps the window from being destroyed in
// between. Window procedures are never called with the lock held.
class CWindowRegistry {
public:
    static CWindowRegistry& Instance();

    // Classes. Failures return false/0 with the Windows error in dwError.
    bool FindClass(HINSTANCE hInstance, LPCSTR lpClassName, WNDCLASSA& wndClass, DWORD& dwError);
    ATOM AddClass(const WNDCLASSA& wndClass, DWORD& dwError);

    // Windows.
    HWND AddWindow(HINSTANCE hInstance, LPCSTR lpClassName, DWORD& dwError);
    // False when there is no such window; sets bOwnedByCaller.
    bool Procedure(HWND hWnd, const CThreadQueue* pCaller, WNDPROC& proc, bool& bOwnedByCaller);
    bool Post(const MSG& msg);
    // Marks the window as being destroyed by its owning thread and returns
    // its procedure; false (with dwError) when it is unknown, already being
    // destroyed or owned by another thread.
    bool BeginDestroy(HWND hWnd, CThreadQueue* pCaller, WNDPROC& proc, DWORD& dwError);
    // Removes the window and the messages queued for it.
    void EndDestroy(HWND hWnd);
    bool Exists(HWND hWnd);
    // A window's GWLP_USERDATA or extra bytes; false (with dwError) for an
    // unknown window or an index outside its data.
    bool ReadData(HWND hWnd, int nIndex, LONG_PTR& value, DWORD& dwError);
    bool WriteData(HWND hWnd, int nIndex, LONG_PTR value, LONG_PTR& previous, DWORD& dwError);
    // The thread of the queue has ended: its windows go, without messages.
    void DestroyWindowsOf(const CThreadQueue* pQueue);

private:
    struct SClass {
        WNDCLASSA wndClass;
        std::string name;
        std::string menuName;
        ATOM atom;
    };
    // A window's slot; a null hWnd marks a free one.
    struct SWindow {
        HWND hWnd = nullptr;
        WNDPROC proc = nullptr;
        std::shared_ptr<CThreadQueue> pQueue;
        bool bDestroying = false;
        LONG_PTR userData = 0;
        std::vector<unsigned char> extra;
    };
    using ClassKey = std::pair<HINSTANCE, std::string>;

    SClass* FindClassLocked(HINSTANCE hInstance, LPCSTR lpClassName);
    SWindow* FindWindowLocked(HWND hWnd);
    // Where nIndex's LONG_PTR lies in the window, or null (with dwError).
    static void* DataLocked(SWindow* pWindow, int nIndex, DWORD& dwError);
    void FreeSlotLocked(SWindow& window);

    std::shared_mutex m_mutex;
    // Keyed by the lower-case name: class names are case-insensitive.
    std::map<ClassKey, SClass> m_classes;
    ATOM m_nextAtom = 0xC000;
    // A handle is a serial number above the index of its slot: found without
    // hashing, and never handed out twice, although slots are reused.
    static constexpr unsigned kSlotBits = 16;
    std::vector<SWindow> m_windows;
    std::vector<std::uint32_t> m_freeSlots;
    std::uintptr_t m_nextSerial = 1;
};

} // namespace win32msg
