#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qelsim {

// The library's own background thread: runs queued work in order, as a device
// library posts its notifications from threads of its own.
class CWorker {
public:
    using Work = std::function<void()>;
    // Runs one piece of work; must leave the work empty so that whatever it
    // captured is released inside the runner, before the thread is idle.
    using Runner = std::function<void(Work&)>;

    explicit CWorker(Runner runner) : m_runner(std::move(runner)) {}
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;
    ~CWorker();

    void Push(Work work);
    // Blocks until every piece of work pushed so far has run.
    void WaitIdle();
    // Runs what is queued, then ends the thread.
    void Stop();

private:
    void Loop(std::uint64_t generation);

    Runner m_runner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Work> m_queue;
    bool m_busy = false;
    // Threads of a generation below this one leave once the queue is empty.
    std::uint64_t m_stopBelow = 0;
    std::uint64_t m_generation = 0;
    std::thread m_thread;
};

} // namespace qelsim
