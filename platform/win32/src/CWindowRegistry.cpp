#include "CWindowRegistry.h"

#include "CThreadState.h"

#include <algorithm>
#include <cctype>

namespace win32msg {

namespace {

// A class name below 0x10000 is an atom (MAKEINTATOM), not a string.
bool IsAtom(LPCSTR lpName) { return reinterpret_cast<std::uintptr_t>(lpName) < 0x10000; }

ATOM AtomOf(LPCSTR lpName) { return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(lpName)); }

std::string LowerCase(LPCSTR lpName) {
    std::string name(lpName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace

CWindowRegistry& CWindowRegistry::Instance() {
    // Never destroyed: static destructors of other modules, and threads that
    // end late, may still reach for their windows at exit.
    static CWindowRegistry* pRegistry = new CWindowRegistry;
    return *pRegistry;
}

CWindowRegistry::SClass* CWindowRegistry::FindClassLocked(HINSTANCE hInstance, LPCSTR lpClassName) {
    if (IsAtom(lpClassName)) {
        ATOM atom = AtomOf(lpClassName);
        auto it = std::find_if(m_classes.begin(), m_classes.end(), [&](const auto& entry) {
            return entry.first.first == hInstance && entry.second.atom == atom;
        });
        return it == m_classes.end() ? nullptr : &it->second;
    }
    auto it = m_classes.find(ClassKey(hInstance, LowerCase(lpClassName)));
    return it == m_classes.end() ? nullptr : &it->second;
}

bool CWindowRegistry::FindClass(HINSTANCE hInstance, LPCSTR lpClassName, WNDCLASSA& wndClass, DWORD& dwError) {
    std::shared_lock lock(m_mutex);
    SClass* pClass = FindClassLocked(hInstance, lpClassName);
    if (pClass == nullptr) {
        dwError = ERROR_CLASS_DOES_NOT_EXIST;
        return false;
    }
    wndClass = pClass->wndClass;
    return true;
}

ATOM CWindowRegistry::AddClass(const WNDCLASSA& wndClass, DWORD& dwError) {
    if (wndClass.lpszClassName == nullptr || IsAtom(wndClass.lpszClassName) || wndClass.lpszClassName[0] == '\0') {
        dwError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::lock_guard lock(m_mutex);
    ClassKey key(wndClass.hInstance, LowerCase(wndClass.lpszClassName));
    if (m_classes.count(key) != 0) {
        dwError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    if (m_nextAtom == 0) {
        dwError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    SClass& added = m_classes[key];
    added.wndClass = wndClass;
    // The caller's strings may go; the class keeps its own copies.
    added.name = wndClass.lpszClassName;
    added.wndClass.lpszClassName = added.name.c_str();
    if (wndClass.lpszMenuName != nullptr && !IsAtom(wndClass.lpszMenuName)) {
        added.menuName = wndClass.lpszMenuName;
        added.wndClass.lpszMenuName = added.menuName.c_str();
    }
    added.atom = m_nextAtom++;
    return added.atom;
}

HWND CWindowRegistry::AddWindow(HINSTANCE hInstance, LPCSTR lpClassName, DWORD& dwError) {
    if (lpClassName == nullptr) {
        dwError = ERROR_CANNOT_FIND_WND_CLASS;
        return nullptr;
    }
    std::shared_ptr<CThreadQueue> pQueue = CurrentQueueOwner();
    std::lock_guard lock(m_mutex);
    SClass* pClass = FindClassLocked(hInstance, lpClassName);
    if (pClass == nullptr) {
        dwError = ERROR_CANNOT_FIND_WND_CLASS;
        return nullptr;
    }
    HWND hWnd = reinterpret_cast<HWND>(m_nextHandle++);
    m_windows.emplace(hWnd, SWindow{pClass->wndClass.lpfnWndProc, std::move(pQueue), false});
    return hWnd;
}

bool CWindowRegistry::Procedure(HWND hWnd, WNDPROC& proc) {
    std::shared_lock lock(m_mutex);
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end()) {
        return false;
    }
    proc = it->second.proc;
    return true;
}

bool CWindowRegistry::Post(const MSG& msg) {
    std::shared_lock lock(m_mutex);
    auto it = m_windows.find(msg.hwnd);
    if (it == m_windows.end()) {
        return false;
    }
    it->second.pQueue->Post(msg);
    return true;
}

bool CWindowRegistry::BeginDestroy(HWND hWnd, CThreadQueue* pCaller, WNDPROC& proc, DWORD& dwError) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end() || it->second.bDestroying) {
        dwError = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    if (it->second.pQueue.get() != pCaller) {
        dwError = ERROR_ACCESS_DENIED;
        return false;
    }
    it->second.bDestroying = true;
    proc = it->second.proc;
    return true;
}

void CWindowRegistry::EndDestroy(HWND hWnd) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end()) {
        return;
    }
    it->second.pQueue->DiscardWindow(hWnd);
    m_windows.erase(it);
}

bool CWindowRegistry::Exists(HWND hWnd, const CThreadQueue* pCaller, bool& bOwnedByCaller) {
    std::shared_lock lock(m_mutex);
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end()) {
        return false;
    }
    bOwnedByCaller = it->second.pQueue.get() == pCaller;
    return true;
}

void CWindowRegistry::DestroyWindowsOf(const CThreadQueue* pQueue) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_windows, [&](const auto& entry) { return entry.second.pQueue.get() == pQueue; });
}

} // namespace win32msg
