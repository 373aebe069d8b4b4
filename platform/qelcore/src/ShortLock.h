#pragma once

#include <mutex>

namespace qelsim {

// A lock held for a few dozen nanoseconds (a look-up in the handle table, a
// block of a pool): a thread that finds it taken tries again for a while
// before it sleeps. With a plain mutex, a thread that posts events and one
// that takes them, meeting on it, put one another to sleep, and each wake
// costs microseconds, more when the sleeper's processor went idle: the
// timings of two threads streaming events then depend on how often they
// happened to meet.
class CShortLock {
public:
    void lock() {
        for (int i = 0; i < kTries; ++i) {
            if (m_mutex.try_lock()) {
                return;
            }
            Pause();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    // About a microsecond of trying, far longer than the lock is held.
    static constexpr int kTries = 200;

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::mutex m_mutex;
};

} // namespace qelsim
