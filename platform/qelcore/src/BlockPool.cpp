/*
 * Fixed-size blocks move between two levels of free list here: a cache per thread, used without a
 * lock, and the pool's own list under m_mutex. Allocate pops from the cache, refills an empty one
 * from the pool, and falls back on operator new when both have nothing. Free pushes to the cache
 * and first spills half of it when it is full. Both levels link blocks through the block's first
 * word, so a move rewrites pointers and needs no extra memory.
 */
#include "BlockPool.h"

#include <array>

#include "AddressSanitizer.h"

namespace qelsim {

void* CBlockPool::Allocate() {
    if (SCache* const pCache = ThreadCache()) {
        if (pCache->m_pFirst == nullptr) {
            Refill(*pCache);
        }
        if (SFree* const pBlock = pCache->m_pFirst) {
            pCache->m_pFirst = pBlock->m_pNext;
            --pCache->m_count;
            ASAN_UNPOISON_MEMORY_REGION(pBlock + 1, m_size - sizeof(SFree));
            return pBlock;
        }
        return ::operator new(m_size);
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_pFirst != nullptr) {
            SFree* const pBlock = m_pFirst;
            m_pFirst = pBlock->m_pNext;
            ASAN_UNPOISON_MEMORY_REGION(pBlock + 1, m_size - sizeof(SFree));
            --m_free;
            return pBlock;
        }
    }
    return ::operator new(m_size);
}

void CBlockPool::Free(void* pBlock) noexcept {
    auto* const pFree = static_cast<SFree*>(pBlock);
    // The link stays readable: the leak checker follows the chain.
    ASAN_POISON_MEMORY_REGION(pFree + 1, m_size - sizeof(SFree));
    SCache* const pCache = ThreadCache();
    if (pCache == nullptr) {
        pFree->m_pNext = nullptr;
        GiveBack(pFree);
        return;
    }
    // The 33rd free in a row spills 16 blocks and leaves 16, so a thread that frees and allocates
    // around the limit does not take the lock each time.
    if (pCache->m_count == kCached) {
        Spill(*pCache, kCached / 2);
    }
    pFree->m_pNext = pCache->m_pFirst;
    pCache->m_pFirst = pFree;
    ++pCache->m_count;
}

#if defined(_WIN32)
// The MinGW build's thread_local is emulated: finding it would cost more
// than the lock it saves.
CBlockPool::SCache* CBlockPool::ThreadCache() noexcept { return nullptr; }
#else
CBlockPool::SCache* CBlockPool::ThreadCache() noexcept {
    // Set once the thread's caches have gone back to their pools: a block
    // freed later, by another thread-local object's destructor, goes to its
    // pool directly. A plain flag: it needs no destructor itself.
    static thread_local bool s_bGone = false;
    struct SCaches {
        std::array<SCache, kCachedPools> m_caches{};
        SCaches() = default;
        SCaches(const SCaches&) = delete;
        SCaches& operator=(const SCaches&) = delete;
        ~SCaches() {
            s_bGone = true;
            for (SCache& cache : m_caches) {
                if (cache.m_pPool != nullptr) {
                    cache.m_pPool->Spill(cache, 0);
                }
            }
        }
    };
    if (s_bGone) {
        return nullptr;
    }
    static thread_local SCaches s_caches;
    // Slots fill from the front and are not given up while the thread runs, so the first empty
    // slot proves that this pool has none yet. A ninth pool finds no slot and works under its
    // lock.
    for (SCache& cache : s_caches.m_caches) {
        if (cache.m_pPool == nullptr) {
            cache.m_pPool = this;
        }
        if (cache.m_pPool == this) {
            return &cache;
        }
    }
    return nullptr;
}
#endif

void CBlockPool::Refill(SCache& cache) noexcept {
    const std::lock_guard lock(m_mutex);
    while (m_pFirst != nullptr && cache.m_count < kCached / 2) {
        SFree* const pBlock = m_pFirst;
        m_pFirst = pBlock->m_pNext;
        --m_free;
        pBlock->m_pNext = cache.m_pFirst;
        cache.m_pFirst = pBlock;
        ++cache.m_count;
    }
}

void CBlockPool::Spill(SCache& cache, std::size_t keep) noexcept {
    if (cache.m_count <= keep) {
        return;
    }
    SFree* const pChain = cache.m_pFirst;
    SFree* pLast = pChain;
    // With 32 blocks and keep 16 the loop steps 15 times: pLast is the 16th block, the 16 newest
    // leave and the 16 older ones stay.
    for (std::size_t i = 1; i < cache.m_count - keep; ++i) {
        pLast = pLast->m_pNext;
    }
    cache.m_pFirst = pLast->m_pNext;
    pLast->m_pNext = nullptr;
    cache.m_count = keep;
    GiveBack(pChain);
}

void CBlockPool::GiveBack(SFree* pChain) noexcept {
    {
        const std::lock_guard lock(m_mutex);
        while (pChain != nullptr && m_free < kMaxFree) {
            SFree* const pNext = pChain->m_pNext;
            pChain->m_pNext = m_pFirst;
            m_pFirst = pChain;
            ++m_free;
            pChain = pNext;
        }
    }
    // What exceeds kMaxFree is deleted after the lock has gone, so other threads do not wait for
    // the system allocator.
    while (pChain != nullptr) {
        SFree* const pNext = pChain->m_pNext;
        ASAN_UNPOISON_MEMORY_REGION(pChain + 1, m_size - sizeof(SFree));
        ::operator delete(pChain);
        pChain = pNext;
    }
}

} // namespace qelsim
