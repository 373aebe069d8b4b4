// Native memory of a tracked pen: the heap in use while an observed
// component (what a PenManager stands on) tracks N announced pens, against
// the same component with none, divided by N (arena and mapped blocks). The simulated library's own
// record of a pen is measured apart, as a real library's would differ. The
// figures are counters of one iteration; its time means nothing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "MessagePump.h"
#include "QelSim.h"
#include "Qelcore.h"
#include "component/QelNetNative.h"

namespace {

constexpr std::uint64_t kFirstPenId = 0x00A1B2C3D4E50000;

// Both kinds of block in use: those of the heap's arenas and those that
// malloc maps on their own (large ones), which uordblks alone leaves out.
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void Ok(std::int32_t status, const char* entry) {
    if (status != QELNET_OK) {
        throw std::runtime_error(std::string(entry) + " failed with status " + std::to_string(status));
    }
}

void AddPens(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        if (QelSim_AddPen(kFirstPenId + static_cast<std::uint64_t>(i), "Memory pen", 1) != QEL_OK) {
            throw std::runtime_error("the simulated library refused a pen");
        }
    }
}

// Bytes per pen that the simulated library itself keeps for a pen nobody tracks.
double LibraryBytesPerPen(std::int64_t pens) {
    QelSim_Reset();
    const double before = HeapInUse();
    AddPens(pens);
    const double bytes = (HeapInUse() - before) / static_cast<double>(pens);
    QelSim_Reset();
    return bytes;
}

// Bytes per pen added, announced and tracked by an observed component: the
// component's pen objects, and the library's pen with the handles that
// tracking opens.
double TrackedBytesPerPen(std::int64_t pens) {
    QelSim_Reset();
    void* component = nullptr;
    std::int32_t code = 0;
    Ok(QelNet_CreateObserved(&component, nullptr, &code, nullptr, nullptr), "QelNet_CreateObserved");
    qeltest::Pump();
    const double before = HeapInUse();
    AddPens(pens);
    qeltest::Pump();
    const double bytes = (HeapInUse() - before) / static_cast<double>(pens);
    std::uint32_t tracked = 0;
    Ok(QelNet_TrackedPens(component, &tracked, &code), "QelNet_TrackedPens");
    Ok(QelNet_Release(component, &code), "QelNet_Release");
    qeltest::Pump();
    if (tracked != static_cast<std::uint32_t>(pens) || QelSim_OpenHandles() != 0) {
        throw std::runtime_error("not every pen was tracked, or handles were left open");
    }
    QelSim_Reset();
    return bytes;
}

void BM_NativeMemoryPerTrackedPen(benchmark::State& state) {
    const std::int64_t pens = state.range(0);
    double tracked = 0;
    double library = 0;
    try {
        for (auto _ : state) {
            tracked = TrackedBytesPerPen(pens);
            library = LibraryBytesPerPen(pens);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["bytes_per_tracked_pen"] = tracked;
    state.counters["library_bytes_per_pen"] = library;
    state.counters["tracking_bytes_per_pen"] = tracked - library;
}
BENCHMARK(BM_NativeMemoryPerTrackedPen)->ArgName("pens")->Arg(1000)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
