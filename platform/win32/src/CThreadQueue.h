#pragma once

#include "CMessageQueue.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace win32msg {

// The message queue of one thread: any thread posts, the owning thread
// peeks and waits. A quit request is a flag, not a queued message, so it is
// delivered only when no posted message matches, as on Windows.
class CThreadQueue {
public:
    void Post(const MSG& msg);
    // Takes or copies the next message for the filter, the pending quit
    // last. False when there is none.
    bool Peek(MSG& msg, const SFilter& filter, bool bRemove);
    // Blocks until Peek with PM_REMOVE finds a message for the filter.
    void Get(MSG& msg, const SFilter& filter);
    // Waits until any message or a quit is pending; false when the time runs
    // out first. INFINITE waits for ever.
    bool Wait(DWORD dwMilliseconds);
    void PostQuit(int exitCode);
    void DiscardWindow(HWND hWnd);
    void Clear();

private:
    bool TakeLocked(MSG& msg, const SFilter& filter, bool bRemove);
    bool HasInputLocked() const { return m_bQuit || !m_messages.IsEmpty(); }

    std::mutex m_mutex;
    std::condition_variable m_cvPosted;
    unsigned m_waiters = 0;
    bool m_bQuit = false;
    int m_exitCode = 0;
    CMessageQueue m_messages;
};

// Milliseconds since an arbitrary start, wrapping like GetTickCount.
DWORD TickCount();

} // namespace win32msg
