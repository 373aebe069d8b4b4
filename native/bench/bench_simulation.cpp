// The simulated library at scale, with no component above it: adding pens
// to a populated manager, and one event posted to one pen among many. A
// scenario with N pens must cost the library O(N) in total, or the figures
// of a component above it measure the stand-in. scripts/bench.sh divides the
// figures of one run: 10,000 pens added once against 1,000 added ten times
// into fresh libraries, and a post among 10,000 pens against one among 10.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "QelSim.h"
#include "Qelcore.h"
#include "Win32Api.h"

namespace {

constexpr UINT kMessage = 0x83E8;
constexpr std::uint64_t kFirstPenId = 0x00C0FFEE00000000;
constexpr std::uint32_t kBenchEvent = 105;

// A hidden window of this thread that the library posts to; what reaches it
// is taken out and closed, as a receiver would, outside the timed work.
class CBenchWindow {
public:
    CBenchWindow() {
        HINSTANCE hInst = GetModuleHandleA(nullptr);
        WNDCLASSA wc{};
        if (!GetClassInfoA(hInst, kClassName, &wc)) {
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = hInst;
            wc.lpszClassName = kClassName;
            RegisterClassA(&wc);
        }
        m_hWnd = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInst, nullptr);
    }
    ~CBenchWindow() { DestroyWindow(m_hWnd); }
    CBenchWindow(const CBenchWindow&) = delete;
    CBenchWindow& operator=(const CBenchWindow&) = delete;

    HWND Handle() const { return m_hWnd; }

    // Takes one notification and closes its event; the handle param1 carries
    // (a new pen's) is returned for the caller to keep or close.
    bool TakeOne(QEL_HANDLE* carried = nullptr) {
        MSG msg{};
        if (!PeekMessageA(&msg, m_hWnd, kMessage, kMessage, PM_REMOVE)) {
            return false;
        }
        auto* const hEvent = reinterpret_cast<QEL_HANDLE>(msg.wParam);
        if (carried != nullptr) {
            _QEL_EVENT* record = nullptr;
            QEL_EventPtr(hEvent, &record);
            std::uint32_t param1 = 0;
            std::memcpy(&param1, &record->param1, sizeof param1);
            *carried = reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(param1));
        }
        QEL_CloseHandle(hEvent);
        return true;
    }

private:
    static constexpr const char* kClassName = "QelcoreBench::Window";
    HWND m_hWnd = nullptr;
};

// A library with one populated manager registered with the window, made
// afresh by Renew; what is left goes with the library.
class CBenchLibrary {
public:
    explicit CBenchLibrary(const CBenchWindow& window) : m_rWindow(window) { Renew(); }
    ~CBenchLibrary() { QelSim_Reset(); }
    CBenchLibrary(const CBenchLibrary&) = delete;
    CBenchLibrary& operator=(const CBenchLibrary&) = delete;

    void Renew() {
        QelSim_Reset();
        QEL_HANDLE hManager = nullptr;
        QEL_HANDLE hRegistration = nullptr;
        QEL_Manager(0, &hManager);
        QEL_RegisterNotification(hManager, m_rWindow.Handle(), kMessage, 1, &hRegistration);
        QEL_ManagerPopulate(hManager);
    }

private:
    const CBenchWindow& m_rWindow;
};

// Adds pens:count pens, each announced to the populated manager, into each of
// rounds:n fresh libraries; the receiver's side and the resets are not timed.
void BM_AddPens(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    const auto rounds = state.range(1);
    CBenchWindow window;
    CBenchLibrary library(window);
    for (auto _ : state) {
        for (std::int64_t round = 0; round < rounds; ++round) {
            state.PauseTiming();
            library.Renew();
            state.ResumeTiming();
            for (std::uint64_t i = 0; i < count; ++i) {
                if (QelSim_AddPen(kFirstPenId + i, "Bench pen", 1) != QEL_OK) {
                    state.SkipWithError("the library refused a pen");
                }
            }
            state.PauseTiming();
            while (window.TakeOne()) {
            }
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * rounds * static_cast<std::int64_t>(count));
}
// Medians of repetitions: the machine is shared, and one slow iteration moves
// a mean, and with it a ratio.
BENCHMARK(BM_AddPens)
    ->ArgNames({"pens", "rounds"})
    ->Args({10000, 1})
    ->Args({1000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// One event posted to one pen among pens:count, every pen registered once as
// a component registers the pens it tracks; the receiver takes the event and
// closes it, so that the queue stays short.
void BM_PostToOnePen(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    CBenchWindow window;
    const CBenchLibrary library(window);
    for (std::uint64_t i = 0; i < count; ++i) {
        QelSim_AddPen(kFirstPenId + i, "Bench pen", 1);
        QEL_HANDLE hPen = nullptr;
        window.TakeOne(&hPen);
        QEL_HANDLE hRegistration = nullptr;
        QEL_RegisterNotification(hPen, window.Handle(), kMessage, 2, &hRegistration);
    }
    // The handles stay open until the reset. The pen in the middle: neither the first nor the last one added.
    const std::uint64_t target = kFirstPenId + count / 2;
    std::uint32_t param = 0;
    for (auto _ : state) {
        QelSim_PenEvent(target, kBenchEvent, ++param, 0);
        if (!window.TakeOne()) {
            state.SkipWithError("the event did not arrive");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToOnePen)->ArgName("pens")->Arg(10)->Arg(10000)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
