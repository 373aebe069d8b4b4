// Throughput of the window-messaging layer: the post, peek and dispatch
// round trip on one thread and across two, the notifier's flush of one
// window's notifications among others that stay queued, and, as the floor,
// the same loops over a plain locked std::deque.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "MessagePump.h"
#include "Win32Api.h"

namespace {

constexpr UINT kNote = WM_APP + 1000;
constexpr UINT kOther = WM_USER + 1;
constexpr UINT kFlushFlags = PM_REMOVE | PM_NOYIELD;
// How far a producer may run ahead of its consumer.
constexpr std::int64_t kInFlight = 1024;

std::atomic<std::int64_t> g_dispatched{0};

LRESULT CALLBACK CountingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNote || message == kOther) {
        g_dispatched.fetch_add(1, std::memory_order_relaxed);
        return static_cast<LRESULT>(wParam);
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A hidden window of the counting class, destroyed with the object.
class CBenchWindow {
public:
    CBenchWindow() {
        static const char* const kClassName = "Qel.Bench.Window";
        HINSTANCE hInstance = GetModuleHandleA(nullptr);
        WNDCLASSA wndClass{};
        if (!GetClassInfoA(hInstance, kClassName, &wndClass)) {
            wndClass.lpfnWndProc = CountingProc;
            wndClass.hInstance = hInstance;
            wndClass.lpszClassName = kClassName;
            RegisterClassA(&wndClass);
        }
        m_hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
    }
    ~CBenchWindow() { DestroyWindow(m_hWnd); }
    CBenchWindow(const CBenchWindow&) = delete;
    CBenchWindow& operator=(const CBenchWindow&) = delete;

    operator HWND() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

// Arg 0: PeekMessageA for any window; 1: the notifier's filter on its window.
void BM_RoundTripOneThread(benchmark::State& state) {
    CBenchWindow window;
    bool bFiltered = state.range(0) != 0;
    HWND hFilter = bFiltered ? static_cast<HWND>(window) : nullptr;
    UINT min = bFiltered ? kNote : 0;
    UINT max = bFiltered ? kNote : 0;
    MSG msg{};
    for (auto _ : state) {
        PostMessageA(window, kNote, 1, 0);
        PeekMessageA(&msg, hFilter, min, max, kFlushFlags);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripOneThread)->ArgName("filtered")->Arg(0)->Arg(1);

void BM_RoundTripAcrossThreads(benchmark::State& state) {
    CBenchWindow window;
    HWND hWnd = window;
    g_dispatched = 0;
    std::int64_t total = static_cast<std::int64_t>(state.max_iterations);
    std::thread producer([=] {
        for (std::int64_t posted = 0; posted < total; ++posted) {
            while (posted - g_dispatched.load(std::memory_order_relaxed) >= kInFlight) {
                std::this_thread::yield();
            }
            PostMessageA(hWnd, kNote, 1, 0);
        }
    });
    MSG msg{};
    for (auto _ : state) {
        GetMessageA(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    producer.join();
    state.SetItemsProcessed(state.iterations());
    qeltest::DropQueued();
}
BENCHMARK(BM_RoundTripAcrossThreads)->UseRealTime();

// N notifications of the flushed window, each preceded by one of another
// window and one of another number on the flushed window; those 2N stay
// queued through the flush and are cleared outside the timing. Arg 1: the
// messages are posted only, so the flush also files all 3N of them in the
// queue's indexes; 0: a peek that takes nothing has filed them already, as
// the application's own message loop usually has.
void BM_Flush(benchmark::State& state) {
    CBenchWindow flushed;
    CBenchWindow other;
    std::int64_t n = state.range(0);
    bool bFreshlyPosted = state.range(1) != 0;
    MSG msg{};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int64_t i = 0; i < n; ++i) {
            PostMessageA(other, kNote, 0, 0);
            PostMessageA(flushed, kOther, 0, 0);
            PostMessageA(flushed, kNote, 1, 0);
        }
        if (!bFreshlyPosted) {
            PeekMessageA(&msg, nullptr, WM_NULL + 1, WM_NULL + 1, PM_NOREMOVE);
        }
        state.ResumeTiming();
        while (PeekMessageA(&msg, flushed, kNote, kNote, kFlushFlags)) {
            benchmark::DoNotOptimize(DispatchMessageA(&msg));
        }
        state.PauseTiming();
        qeltest::DropQueued();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Flush)
    ->ArgNames({"n", "freshlyPosted"})
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The floor: a std::deque behind a std::mutex, and a direct call in place
// of the dispatch.
struct SFloorMessage {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class CFloorQueue {
public:
    void Post(const SFloorMessage& msg) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(msg);
        m_cvPosted.notify_one();
    }
    bool Peek(SFloorMessage& msg) {
        std::lock_guard lock(m_mutex);
        if (m_messages.empty()) {
            return false;
        }
        msg = m_messages.front();
        m_messages.pop_front();
        return true;
    }
    void Get(SFloorMessage& msg) {
        std::unique_lock lock(m_mutex);
        m_cvPosted.wait(lock, [&] { return !m_messages.empty(); });
        msg = m_messages.front();
        m_messages.pop_front();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cvPosted;
    std::deque<SFloorMessage> m_messages;
};

LRESULT Deliver(const SFloorMessage& msg) { return CountingProc(msg.hWnd, msg.message, msg.wParam, msg.lParam); }

void BM_FloorRoundTripOneThread(benchmark::State& state) {
    CFloorQueue queue;
    SFloorMessage msg{};
    for (auto _ : state) {
        queue.Post(SFloorMessage{nullptr, kNote, 1, 0});
        queue.Peek(msg);
        benchmark::DoNotOptimize(Deliver(msg));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorRoundTripOneThread);

void BM_FloorRoundTripAcrossThreads(benchmark::State& state) {
    CFloorQueue queue;
    g_dispatched = 0;
    std::int64_t total = static_cast<std::int64_t>(state.max_iterations);
    std::thread producer([&queue, total] {
        for (std::int64_t posted = 0; posted < total; ++posted) {
            while (posted - g_dispatched.load(std::memory_order_relaxed) >= kInFlight) {
                std::this_thread::yield();
            }
            queue.Post(SFloorMessage{nullptr, kNote, 1, 0});
        }
    });
    SFloorMessage msg{};
    for (auto _ : state) {
        queue.Get(msg);
        benchmark::DoNotOptimize(Deliver(msg));
    }
    producer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorRoundTripAcrossThreads)->UseRealTime();

// The flush floor knows no filter: the flushed window's messages sit in a
// queue of their own, the best any index can do.
void BM_FloorFlush(benchmark::State& state) {
    CFloorQueue flushed;
    CFloorQueue others;
    std::int64_t n = state.range(0);
    SFloorMessage msg{};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int64_t i = 0; i < n; ++i) {
            others.Post(SFloorMessage{nullptr, kNote, 0, 0});
            others.Post(SFloorMessage{nullptr, kOther, 0, 0});
            flushed.Post(SFloorMessage{nullptr, kNote, 1, 0});
        }
        state.ResumeTiming();
        while (flushed.Peek(msg)) {
            benchmark::DoNotOptimize(Deliver(msg));
        }
        state.PauseTiming();
        while (others.Peek(msg)) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FloorFlush)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
