#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include "ShortLock.h"

namespace qelsim {

// Blocks of one size, kept for reuse once freed, so that a steady stream of
// events (each an event object and a handle table entry, made and closed)
// costs no call to the system allocator. Beyond a few hundred free blocks the
// rest go back to the system: a burst does not keep its peak for ever. Each
// thread keeps a few free blocks of its own, taken and freed without the
// pool's lock, and trades them with the pool half a cache at a time: an event
// made and closed on one thread takes no lock for its blocks. Under
// AddressSanitizer a free block is poisoned past its link, so that a record
// read after its last handle closed is still reported.
class CBlockPool {
public:
    explicit CBlockPool(std::size_t size) : m_size(size < sizeof(SFree) ? sizeof(SFree) : size) {}
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    void* Allocate();
    void Free(void* pBlock) noexcept;

    // The pool of blocks of that size; never destroyed, as objects may outlive
    // the static destructors at process exit.
    template <std::size_t Size>
    static CBlockPool& OfSize() {
        static CBlockPool* const s_pPool = new CBlockPool(Size);
        return *s_pPool;
    }

private:
    static constexpr std::size_t kMaxFree = 256;
    // The free blocks that a thread keeps of one pool, and the pools it keeps
    // them of (the pool of each size that a library object comes from).
    static constexpr std::size_t kCached = 32;
    static constexpr std::size_t kCachedPools = 8;

    struct SFree {
        SFree* m_pNext;
    };
    // A thread's own free blocks of one pool.
    struct SCache {
        CBlockPool* m_pPool;
        SFree* m_pFirst;
        std::size_t m_count;
    };

    // The calling thread's cache of this pool; null when it keeps none.
    SCache* ThreadCache() noexcept;
    // Up to half a cache from the pool into cache.
    void Refill(SCache& cache) noexcept;
    // cache's blocks beyond keep back to the pool.
    void Spill(SCache& cache, std::size_t keep) noexcept;
    // A chain of free blocks, ended by null, to the pool, and beyond its
    // limit to the system.
    void GiveBack(SFree* pChain) noexcept;

    std::size_t m_size;
    CShortLock m_mutex;
    SFree* m_pFirst = nullptr;
    std::size_t m_free = 0;
};

// An allocator that takes single objects from the pool of their size (the
// node of a map, the block of std::allocate_shared) and arrays from the
// system.
template <class T>
class CPoolAllocator {
public:
    using value_type = T;

    CPoolAllocator() = default;
    template <class U>
    CPoolAllocator(const CPoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "pool blocks have the default alignment");
        if (count != 1) {
            return std::allocator<T>().allocate(count);
        }
        return static_cast<T*>(CBlockPool::OfSize<sizeof(T)>().Allocate());
    }

    void deallocate(T* pObject, std::size_t count) noexcept {
        if (count != 1) {
            std::allocator<T>().deallocate(pObject, count);
            return;
        }
        CBlockPool::OfSize<sizeof(T)>().Free(pObject);
    }

    template <class U>
    bool operator==(const CPoolAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace qelsim
