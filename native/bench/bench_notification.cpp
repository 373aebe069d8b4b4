// Cost of the notification route: a library post delivered to a sink's
// OnEvent through the window procedure, and the flush of a leaving sink's
// queued notifications (10,000 against 100,000, to show how it grows).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "MessagePump.h"
#include "QelSim.h"
#include "Win32Api.h"
#include "qel/CEvent.h"
#include "qel/CEventNotifier.h"
#include "qel/IEventSink.h"

namespace {

class CCountingSink : public qel::IEventSink {
public:
    CCountingSink(void* hItem, qel::CEventNotifier& notifier) : IEventSink(hItem, notifier) {}
    ~CCountingSink() noexcept(false) override { Unregister(); }

    void OnEvent(const qel::CEvent& event) override { m_count += event->param2; }
    void Cleanup(const qel::CEvent& event) override { m_count += event->param2; }

    std::uint64_t m_count = 0;
};

void* NewItem() {
    void* hItem = nullptr;
    QelSim_CreateId(1, &hItem);
    return hItem;
}

void BM_PostToOnEvent(benchmark::State& state) {
    QelSim_Reset();
    qel::CEventNotifier notifier;
    notifier.Create(GetModuleHandleA(nullptr));
    CCountingSink sink(NewItem(), notifier);
    for (auto _ : state) {
        QelSim_PostEvent(sink, 7, 0, 1, QELSIM_PARAM1_VALUE);
        qeltest::Pump();
    }
    benchmark::DoNotOptimize(sink.m_count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToOnEvent);

// range(0) notifications queued for the leaving sink; with range(1) set, every
// other one belongs to a second sink and is delivered during the flush.
void BM_UnregisterFlush(benchmark::State& state) {
    QelSim_Reset();
    qel::CEventNotifier notifier;
    notifier.Create(GetModuleHandleA(nullptr));
    CCountingSink staying(NewItem(), notifier);
    const auto queued = state.range(0);
    const bool bMixed = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto leaving = std::make_unique<CCountingSink>(NewItem(), notifier);
        for (std::int64_t i = 0; i < queued; ++i) {
            void* hTarget = bMixed && i % 2 == 1 ? static_cast<void*>(staying) : static_cast<void*>(*leaving);
            QelSim_PostEvent(hTarget, 7, 0, 1, QELSIM_PARAM1_VALUE);
        }
        state.ResumeTiming();
        leaving.reset();
    }
    benchmark::DoNotOptimize(staying.m_count);
    state.SetItemsProcessed(state.iterations() * queued);
}
BENCHMARK(BM_UnregisterFlush)
    ->ArgNames({"queued", "mixed"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
