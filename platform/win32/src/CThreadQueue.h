#pragma once

#include "CMessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace win32msg {

// The message queue of one thread. Any thread posts; everything else runs on
// the owning thread only, since only it peeks, waits, quits and destroys its
// windows. Posts land in a short locked list that the owner moves into its
// indexed queue in one go, so a poster and the owner meet on one lock for a
// moment per batch rather than per message. A quit request is a flag, not a
// queued message, so it is delivered only when no posted message matches,
// as on Windows.
class CThreadQueue {
public:
    // Any thread.
    void Post(const MSG& msg);

    // The owning thread only.
    // Takes or copies the next message for the filter, the pending quit
    // last. False when there is none.
    bool Peek(MSG& msg, const SFilter& filter, bool bRemove);
    // Blocks until Peek with PM_REMOVE finds a message for the filter.
    void Get(MSG& msg, const SFilter& filter);
    // Waits until any message or a quit is pending; false when the time runs
    // out first. INFINITE waits for ever.
    bool Wait(DWORD dwMilliseconds);
    void PostQuit(int exitCode);
    // Drops the window's messages, posted and queued alike.
    void DiscardWindow(HWND hWnd);
    void Clear();

private:
    void TakeIncoming();
    bool TakeQueued(MSG& msg, const SFilter& filter, bool bRemove);
    bool HasInput() const { return m_bQuit || !m_messages.IsEmpty(); }

    std::mutex m_mutex;
    std::condition_variable m_cvPosted;
    // Guarded by m_mutex; m_bIncoming lets the owner skip the lock when
    // nothing was posted.
    std::vector<MSG> m_incoming;
    std::atomic<bool> m_bIncoming{false};
    bool m_bWaiting = false;

    // The owning thread's alone.
    std::vector<MSG> m_transfer;
    CMessageQueue m_messages;
    bool m_bQuit = false;
    int m_exitCode = 0;
};

// Milliseconds since an arbitrary start, wrapping like GetTickCount.
DWORD TickCount();

} // namespace win32msg
