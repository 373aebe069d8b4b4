#include "BlockPool.h"

#include "AddressSanitizer.h"

namespace qelsim {

void* CBlockPool::Allocate() {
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
    {
        const std::lock_guard lock(m_mutex);
        if (m_free < kMaxFree) {
            auto* const pFree = static_cast<SFree*>(pBlock);
            pFree->m_pNext = m_pFirst;
            m_pFirst = pFree;
            ++m_free;
            // The link stays readable: the leak checker follows the chain.
            ASAN_POISON_MEMORY_REGION(pFree + 1, m_size - sizeof(SFree));
            return;
        }
    }
    ::operator delete(pBlock);
}

} // namespace qelsim
