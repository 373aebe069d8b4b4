/*
 * Replaces the global allocation functions with malloc and free, so that a test can make one
 * allocation fail. Arming sets a thread-local flag; the next operator new of the matching form on
 * that thread clears it and fails instead of allocating.
 */
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_failNextAllocation = false;
thread_local bool t_failNextNothrowAllocation = false;

bool Take(bool& flag) {
    const bool armed = flag;
    flag = false;
    return armed;
}

// malloc(0) may return null, which would pass for out of memory.
void* Allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

} // namespace

namespace nettest {

void FailNextAllocation() { t_failNextAllocation = true; }

void FailNextNothrowAllocation() { t_failNextNothrowAllocation = true; }

} // namespace nettest

void* operator new(std::size_t size) {
    void* pMemory = Take(t_failNextAllocation) ? nullptr : Allocate(size);
    if (pMemory == nullptr) {
        throw std::bad_alloc();
    }
    return pMemory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Take(t_failNextNothrowAllocation) ? nullptr : Allocate(size);
}

void operator delete(void* pMemory) noexcept { std::free(pMemory); }

void operator delete(void* pMemory, std::size_t) noexcept { std::free(pMemory); }

void operator delete(void* pMemory, const std::nothrow_t&) noexcept { std::free(pMemory); }
