/*
 * Runs queued work in order on a thread that the first Push starts. One mutex guards the queue and
 * flags but is released while work runs, so work may push more. After Stop, the next Push starts a
 * new thread.
 */
#include "Worker.h"

namespace qelsim {

CWorker::~CWorker() { Stop(); }

void CWorker::Push(Work work) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    if (!m_thread.joinable()) {
        const std::uint64_t generation = ++m_generation;
        m_thread = std::thread([this, generation] { Loop(generation); });
    }
    m_wake.notify_one();
}

void CWorker::WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void CWorker::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        // Generation 1 stops below 2, so a thread started later, as generation 2, is not told to
        // leave.
        m_stopBelow = m_generation + 1;
        m_wake.notify_all();
        thread = std::move(m_thread);
    }
    // Joined without the mutex, which the loop needs to finish. Work that calls Stop cannot join
    // its own thread, so that one is detached.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    } else if (thread.joinable()) {
        thread.detach();
    }
}

void CWorker::Loop(std::uint64_t generation) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this, generation] { return generation < m_stopBelow || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        Work work = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before unlocking, so that WaitIdle does not take an empty queue for finished work.
        m_busy = true;
        lock.unlock();
        m_runner(work);
        lock.lock();
        m_busy = false;
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
}

} // namespace qelsim
