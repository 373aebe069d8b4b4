// Cost of the pen object: a status getter through CPen against the same
// library function called directly, and the road of one pen event from the
// library's post to the pen's handler on one thread against the bare post,
// peek and dispatch of a message. The getter ratio is printed at the end of
// the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "QelSim.h"
#include "Qelcore.h"
#include "Win32Api.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/CManager.h"
#include "qel/CPen.h"
#include "qel/Manager.h"

namespace {

constexpr std::uint64_t kPenId = 0x42;
constexpr std::uint32_t kBenchEvent = 105; // a code that reaches the generic handler

// Counts the events that reach its generic handler; the others are not sent.
class CCountingPen : public qel::CPen {
public:
    using CPen::CPen;
    ~CCountingPen() noexcept(false) override = default;

    std::uint64_t m_events = 0;

protected:
    void OnDisconnect() override {}
    void OnReconnect() override {}
    void OnRawData(void* hBuffer, bool) override { QEL_CloseHandle(hBuffer); }
    void OnWriteAk(std::uint32_t, std::uint32_t) override {}
    void OnError(std::uint32_t) override {}
    void OnEvent(std::uint32_t, std::uint32_t, std::uint32_t) override { ++m_events; }
};

class CBenchManager : public qel::CManager {
public:
    explicit CBenchManager(qel::CEventNotifier& notifier) : CManager(qel::Manager(false), notifier) {}
    ~CBenchManager() noexcept(false) override {
        Unregister();
        m_pens.clear();
    }

    std::vector<std::unique_ptr<CCountingPen>> m_pens;

protected:
    qel::CPen* OnNewPen(void* hPen, std::uint32_t connection, qel::CEventNotifier& notifier) override {
        m_pens.push_back(std::make_unique<CCountingPen>(hPen, connection, notifier));
        return m_pens.back().get();
    }
    void OnError(std::uint32_t) override {}
};

// A notifier, a manager and the one simulated pen, announced and built.
class CBenchWorld {
public:
    CBenchWorld() {
        QelSim_Reset();
        QelSim_AddPen(kPenId, "Bench pen", 1);
        m_notifier.Create(GetModuleHandleA(nullptr));
        m_pManager = std::make_unique<CBenchManager>(m_notifier);
        m_pManager->Populate();
        qeltest::Pump();
    }
    ~CBenchWorld() {
        m_pManager.reset();
        m_notifier.Destroy();
        QelSim_Reset();
    }
    CBenchWorld(const CBenchWorld&) = delete;
    CBenchWorld& operator=(const CBenchWorld&) = delete;

    CCountingPen& Pen() { return *m_pManager->m_pens.front(); }

private:
    qel::CEventNotifier m_notifier;
    std::unique_ptr<CBenchManager> m_pManager;
};

void BM_GetterThroughPen(benchmark::State& state) {
    CBenchWorld world;
    const qel::CPen& pen = world.Pen();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pen.StrokesMemoryFree());
    }
}
BENCHMARK(BM_GetterThroughPen);

void BM_GetterDirect(benchmark::State& state) {
    CBenchWorld world;
    void* const hPen = world.Pen();
    for (auto _ : state) {
        std::uint32_t value = 0;
        qel::Check(QEL_PenGetFreeStrokesMemory(hPen, &value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetterDirect);

// From the library's post to the pen's handler: the library makes the event
// and posts it, the loop takes and dispatches it, the notifier wraps it and
// the pen dispatches it by code.
void BM_PenEventEndToEnd(benchmark::State& state) {
    CBenchWorld world;
    const CCountingPen& pen = world.Pen();
    std::uint32_t param = 0;
    MSG msg{};
    for (auto _ : state) {
        QelSim_PenEvent(kPenId, kBenchEvent, ++param, 0);
        // One peek, as on the bare side: the event is one message.
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageA(&msg);
    }
    if (pen.m_events != static_cast<std::uint64_t>(state.iterations())) {
        state.SkipWithError("an event did not reach the pen's handler");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PenEventEndToEnd);

LRESULT CALLBACK ReturningProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == qel::CEventNotifier::kNotificationMessage ? 0 : DefWindowProcA(hWnd, message, wParam, lParam);
}

// The bare side of the pen event: the messaging alone, a post to a window of
// this thread, the peek and the dispatch to a procedure that only returns.
// No library event, no notifier, no pen.
void BM_BarePostAndDispatch(benchmark::State& state) {
    static const char* const kClassName = "Qel.Bench.Bare";
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    WNDCLASSA wndClass{};
    if (!GetClassInfoA(hInstance, kClassName, &wndClass)) {
        wndClass.lpfnWndProc = ReturningProc;
        wndClass.hInstance = hInstance;
        wndClass.lpszClassName = kClassName;
        RegisterClassA(&wndClass);
    }
    const HWND hWnd =
        CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);
    MSG msg{};
    for (auto _ : state) {
        PostMessageA(hWnd, qel::CEventNotifier::kNotificationMessage, 1, 0);
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    DestroyWindow(hWnd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePostAndDispatch);

// Prints what it is given and keeps each benchmark's time per iteration (the
// median when repetitions are asked for), so that the getter ratio comes from
// the same run.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    CRatioReporter() : ConsoleReporter(OO_Tabular) {} // plain text, for logs

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_nanoseconds[name] = run.GetAdjustedRealTime();
                m_medians[name] = true;
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !m_medians[name]) {
                m_nanoseconds[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatio() const {
        const auto through = m_nanoseconds.find("BM_GetterThroughPen");
        const auto direct = m_nanoseconds.find("BM_GetterDirect");
        if (through != m_nanoseconds.end() && direct != m_nanoseconds.end() && direct->second > 0) {
            std::printf("Getter through CPen / direct library call: %.3f\n", through->second / direct->second);
        }
    }

private:
    std::map<std::string, double> m_nanoseconds;
    std::map<std::string, bool> m_medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
