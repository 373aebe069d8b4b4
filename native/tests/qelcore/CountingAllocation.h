#pragma once

#include <cstdint>

// Counts the allocations made on the calling thread. The process's allocation
// functions are replaced in this test program, which on Linux also serves the
// shared libraries it loads; a Windows DLL keeps its own.
namespace qelcoretest {

std::uint64_t AllocationsOnThisThread();

#if defined(_WIN32)
inline constexpr bool kAllocationsCountedInModules = false;
#else
inline constexpr bool kAllocationsCountedInModules = true;
#endif

} // namespace qelcoretest
