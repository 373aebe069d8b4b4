#pragma once

// Out of memory on demand, for this thread only. The process's allocation
// functions are replaced in this test program, which on Linux also serves
// the shared libraries it loads; a Windows DLL keeps its own.
namespace nettest {

// The next throwing allocation (plain new) on this thread raises std::bad_alloc.
void FailNextAllocation();
// The next non-throwing allocation (new (std::nothrow)) on this thread returns null.
void FailNextNothrowAllocation();

#if defined(_WIN32)
inline constexpr bool kAllocationFailuresReachModules = false;
#else
inline constexpr bool kAllocationFailuresReachModules = true;
#endif

} // namespace nettest
