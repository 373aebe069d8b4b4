#include "CThreadQueue.h"

#include <time.h>

#include <algorithm>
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

namespace {
// Posted messages whose room is kept between batches.
constexpr std::size_t kRetainedPosts = 1u << 12;
} // namespace

void CThreadQueue::Post(const MSG& msg) {
    std::lock_guard lock(m_mutex);
    m_incoming.push_back(msg);
    m_bIncoming.store(true, std::memory_order_release);
    if (m_bWaiting) {
        m_cvPosted.notify_one();
    }
}

void CThreadQueue::TakeIncoming() {
    if (!m_bIncoming.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_transfer.swap(m_incoming);
        m_bIncoming.store(false, std::memory_order_relaxed);
    }
    m_messages.Reserve(m_transfer.size());
    for (const MSG& msg : m_transfer) {
        m_messages.Push(msg);
    }
    m_transfer.clear();
    // The batch after a backlog is small again: give the backlog's memory back.
    if (m_transfer.capacity() > kRetainedPosts) {
        m_transfer.shrink_to_fit();
    }
}

bool CThreadQueue::TakeQueued(MSG& msg, const SFilter& filter, bool bRemove) {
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
    TakeIncoming();
    return TakeQueued(msg, filter, bRemove);
}

void CThreadQueue::Get(MSG& msg, const SFilter& filter) {
    while (!Peek(msg, filter, true)) {
        std::unique_lock lock(m_mutex);
        m_bWaiting = true;
        m_cvPosted.wait(lock, [&] { return !m_incoming.empty(); });
        m_bWaiting = false;
    }
}

bool CThreadQueue::Wait(DWORD dwMilliseconds) {
    TakeIncoming();
    if (HasInput()) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    m_bWaiting = true;
    auto posted = [&] { return !m_incoming.empty(); };
    bool bInput = true;
    if (dwMilliseconds == INFINITE) {
        m_cvPosted.wait(lock, posted);
    } else {
        bInput = m_cvPosted.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), posted);
    }
    m_bWaiting = false;
    return bInput;
}

void CThreadQueue::PostQuit(int exitCode) {
    m_bQuit = true;
    m_exitCode = exitCode;
}

void CThreadQueue::DiscardWindow(HWND hWnd) {
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_incoming, [&](const MSG& msg) { return msg.hwnd == hWnd; });
    }
    m_messages.DiscardWindow(hWnd);
}

void CThreadQueue::Clear() {
    {
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
    }
    m_messages.Clear();
    m_bQuit = false;
}

} // namespace win32msg
