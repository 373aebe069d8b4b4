/*
 * Replaces the global operator new and delete with malloc and free, and counts every request in a
 * thread-local counter. Frees leave the counter alone, so a caller measures a stretch of code by
 * subtracting two readings.
 */
#include "CountingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t t_allocations = 0;

void* Allocate(std::size_t size) noexcept {
    ++t_allocations;
    // malloc(0) may return null, which operator new would report as bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace qelcoretest {

std::uint64_t AllocationsOnThisThread() { return t_allocations; }

} // namespace qelcoretest

void* operator new(std::size_t size) {
    void* pMemory = Allocate(size);
    if (pMemory == nullptr) {
        throw std::bad_alloc();
    }
    return pMemory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void operator delete(void* pMemory) noexcept { std::free(pMemory); }

void operator delete(void* pMemory, std::size_t) noexcept { std::free(pMemory); }

void operator delete(void* pMemory, const std::nothrow_t&) noexcept { std::free(pMemory); }
