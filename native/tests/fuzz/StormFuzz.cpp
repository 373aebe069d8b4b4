// Fuzzer input as a storm sequence: three bytes a step, run against the
// tracking manager, its pens and the notifier with the simulated library.
// A violated invariant prints the sequence and aborts, so the fuzzer keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Storm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto steps = storm::Decode(data, size);
    const std::string failure = storm::Run(steps);
    if (!failure.empty()) {
        std::fprintf(stderr, "storm invariant violated: %s\n  sequence: %s\n", failure.c_str(),
                     storm::Describe(steps).c_str());
        std::abort();
    }
    return 0;
}
