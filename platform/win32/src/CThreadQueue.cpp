#include "CThreadQueue.h"

#include <time.h>

#include <chrono>

namespace win32msg {

// The coarse clock is as fine as GetTickCount's own ticks and costs a
// fraction of the precise one, on every post.
DWORD TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void CThreadQueue::Post(const MSG& msg) {
    std::lock_guard lock(m_mutex);
    m_messages.Push(msg);
    if (m_waiters != 0) {
        m_cvPosted.notify_one();
    }
}

bool CThreadQueue::TakeLocked(MSG& msg, const SFilter& filter, bool bRemove) {
    if (m_messages.Take(msg, filter, bRemove)) {
        return true;
    }
    // Windows hands out the quit whatever the filter, window and range
    // alike, once no posted message matches.
    if (!m_bQuit) {
        return false;
    }
    msg = MSG{};
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(m_exitCode));
    msg.time = TickCount();
    if (bRemove) {
        m_bQuit = false;
    }
    return true;
}

bool CThreadQueue::Peek(MSG& msg, const SFilter& filter, bool bRemove) {
    std::lock_guard lock(m_mutex);
    return TakeLocked(msg, filter, bRemove);
}

void CThreadQueue::Get(MSG& msg, const SFilter& filter) {
    std::unique_lock lock(m_mutex);
    ++m_waiters;
    m_cvPosted.wait(lock, [&] { return TakeLocked(msg, filter, true); });
    --m_waiters;
}

bool CThreadQueue::Wait(DWORD dwMilliseconds) {
    std::unique_lock lock(m_mutex);
    ++m_waiters;
    bool bInput = true;
    if (dwMilliseconds == INFINITE) {
        m_cvPosted.wait(lock, [&] { return HasInputLocked(); });
    } else {
        bInput = m_cvPosted.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                     [&] { return HasInputLocked(); });
    }
    --m_waiters;
    return bInput;
}

void CThreadQueue::PostQuit(int exitCode) {
    std::lock_guard lock(m_mutex);
    m_bQuit = true;
    m_exitCode = exitCode;
    if (m_waiters != 0) {
        m_cvPosted.notify_one();
    }
}

void CThreadQueue::DiscardWindow(HWND hWnd) {
    std::lock_guard lock(m_mutex);
    m_messages.DiscardWindow(hWnd);
}

void CThreadQueue::Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.Clear();
    m_bQuit = false;
}

} // namespace win32msg
