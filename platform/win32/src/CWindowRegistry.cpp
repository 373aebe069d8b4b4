/*
 * Keeps the window classes and the windows of all threads under one reader-writer lock. A class is
 * added first; a window made from it is bound to the queue of the thread that creates it, and Post
 * puts its messages there. Destruction takes two steps, BeginDestroy and EndDestroy, and the
 * handle still resolves between them. The helpers ending in Locked need the lock held by their
 * caller, and the pointers they return are good only that long.
 */
#include "CWindowRegistry.h"

#include "CThreadState.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace win32msg {

namespace {

// A class name below 0x10000 is an atom (MAKEINTATOM), not a string.
bool IsAtom(LPCSTR lpName) { return reinterpret_cast<std::uintptr_t>(lpName) < 0x10000; }

ATOM AtomOf(LPCSTR lpName) { return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(lpName)); }

// Class names match whatever their case, so classes are stored and looked up under this form.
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
    // The map is keyed by name, so an atom needs a walk over the classes. A null name counts as
    // atom 0, which AddClass gives to no class, and so finds nothing.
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
    // The counter comes round to 0 once the atoms are used up; 0 is also the failure result, so it
    // must not be handed out.
    if (m_nextAtom == 0) {
        dwError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    SClass& added = m_classes[key];
    added.wndClass = wndClass;
    // The caller's strings may go; the class keeps its own copies.
    added.name = wndClass.lpszClassName;
    // This points into the string of the stored entry, so the entry must stay in place while
    // copies of wndClass are in use.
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
    std::uint32_t slot = 0;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else if (m_windows.size() < (std::size_t{1} << kSlotBits)) {
        slot = static_cast<std::uint32_t>(m_windows.size());
        m_windows.emplace_back();
    } else {
        dwError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    SWindow& window = m_windows[slot];
    // The low kSlotBits bits hold the slot and the rest a serial: serial 5 in slot 3 gives 5 *
    // 2^kSlotBits + 3. A reused slot gets a new serial, so an old handle no longer matches it.
    window.hWnd = reinterpret_cast<HWND>((m_nextSerial++ << kSlotBits) | slot);
    window.proc = pClass->wndClass.lpfnWndProc;
    window.pQueue = std::move(pQueue);
    window.bDestroying = false;
    window.extra.assign(static_cast<std::size_t>(std::max(pClass->wndClass.cbWndExtra, 0)), 0);
    return window.hWnd;
}

CWindowRegistry::SWindow* CWindowRegistry::FindWindowLocked(HWND hWnd) {
    std::uintptr_t slot = reinterpret_cast<std::uintptr_t>(hWnd) & ((std::uintptr_t{1} << kSlotBits) - 1);
    // Null needs its own test: its slot bits are 0, and a freed slot 0 holds a null handle that
    // would match.
    if (hWnd == nullptr || slot >= m_windows.size() || m_windows[slot].hWnd != hWnd) {
        return nullptr;
    }
    return &m_windows[slot];
}

void CWindowRegistry::FreeSlotLocked(SWindow& window) {
    m_freeSlots.push_back(static_cast<std::uint32_t>(&window - m_windows.data()));
    window = SWindow{};
}

bool CWindowRegistry::Procedure(HWND hWnd, const CThreadQueue* pCaller, WNDPROC& proc, bool& bOwnedByCaller) {
    std::shared_lock lock(m_mutex);
    SWindow* pWindow = FindWindowLocked(hWnd);
    if (pWindow == nullptr) {
        return false;
    }
    proc = pWindow->proc;
    bOwnedByCaller = pWindow->pQueue.get() == pCaller;
    return true;
}

bool CWindowRegistry::Post(const MSG& msg) {
    std::shared_lock lock(m_mutex);
    SWindow* pWindow = FindWindowLocked(msg.hwnd);
    if (pWindow == nullptr) {
        return false;
    }
    // The shared lock is held until the message is queued, so EndDestroy, which locks exclusively,
    // cannot discard the window's messages in between and leave this one behind.
    pWindow->pQueue->Post(msg);
    return true;
}

bool CWindowRegistry::BeginDestroy(HWND hWnd, CThreadQueue* pCaller, WNDPROC& proc, DWORD& dwError) {
    std::lock_guard lock(m_mutex);
    SWindow* pWindow = FindWindowLocked(hWnd);
    if (pWindow == nullptr || pWindow->bDestroying) {
        dwError = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    if (pWindow->pQueue.get() != pCaller) {
        dwError = ERROR_ACCESS_DENIED;
        return false;
    }
    // This only marks the window, so a second destroy started before EndDestroy, even from the
    // window procedure, is refused above.
    pWindow->bDestroying = true;
    proc = pWindow->proc;
    return true;
}

void CWindowRegistry::EndDestroy(HWND hWnd) {
    std::lock_guard lock(m_mutex);
    SWindow* pWindow = FindWindowLocked(hWnd);
    if (pWindow == nullptr) {
        return;
    }
    // The queue's indexed messages have no lock of their own, so this must run on the owning
    // thread. Freeing the slot drops the queue reference and therefore comes last.
    pWindow->pQueue->DiscardWindow(hWnd);
    FreeSlotLocked(*pWindow);
}

bool CWindowRegistry::Exists(HWND hWnd) {
    std::shared_lock lock(m_mutex);
    return FindWindowLocked(hWnd) != nullptr;
}

void* CWindowRegistry::DataLocked(SWindow* pWindow, int nIndex, DWORD& dwError) {
    if (pWindow == nullptr) {
        dwError = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    if (nIndex == GWLP_USERDATA) {
        return &pWindow->userData;
    }
    // The whole LONG_PTR must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 passes and
    // 9 does not. GWLP_USERDATA is negative and so has to be handled first.
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) > pWindow->extra.size()) {
        dwError = ERROR_INVALID_INDEX;
        return nullptr;
    }
    return pWindow->extra.data() + nIndex;
}

bool CWindowRegistry::ReadData(HWND hWnd, int nIndex, LONG_PTR& value, DWORD& dwError) {
    std::shared_lock lock(m_mutex);
    const void* pData = DataLocked(FindWindowLocked(hWnd), nIndex, dwError);
    if (pData != nullptr) {
        std::memcpy(&value, pData, sizeof(value));
    }
    return pData != nullptr;
}

bool CWindowRegistry::WriteData(HWND hWnd, int nIndex, LONG_PTR value, LONG_PTR& previous, DWORD& dwError) {
    std::lock_guard lock(m_mutex);
    void* pData = DataLocked(FindWindowLocked(hWnd), nIndex, dwError);
    if (pData != nullptr) {
        // One exclusive lock covers both copies, so no other write slips in between; memcpy copes
        // with unaligned offsets.
        std::memcpy(&previous, pData, sizeof(previous));
        std::memcpy(pData, &value, sizeof(value));
    }
    return pData != nullptr;
}

void CWindowRegistry::DestroyWindowsOf(const CThreadQueue* pQueue) {
    std::lock_guard lock(m_mutex);
    for (SWindow& window : m_windows) {
        if (window.hWnd != nullptr && window.pQueue.get() == pQueue) {
            // Messages are not discarded here: EndThread clears the whole queue afterwards, and
            // its own reference keeps the queue alive through this loop.
            FreeSlotLocked(window);
        }
    }
}

} // namespace win32msg
