#include "CMessageQueue.h"

namespace win32msg {

namespace {
// Enough spare nodes for a burst of notifications without keeping the
// memory of an exceptional backlog for ever.
constexpr std::size_t kMaxFreeNodes = 4096;
} // namespace

CMessageQueue::~CMessageQueue() {
    Clear();
    while (m_pFree != nullptr) {
        SNode* pNext = m_pFree->pNext[kAll];
        delete m_pFree;
        m_pFree = pNext;
    }
}

void CMessageQueue::Append(SList& list, SNode* pNode, ELink link) {
    pNode->pList[link] = &list;
    pNode->pNext[link] = nullptr;
    pNode->pPrev[link] = list.pTail;
    if (list.pTail != nullptr) {
        list.pTail->pNext[link] = pNode;
    } else {
        list.pHead = pNode;
    }
    list.pTail = pNode;
}

void CMessageQueue::Unlink(SNode* pNode, ELink link) {
    SList& list = *pNode->pList[link];
    if (pNode->pPrev[link] != nullptr) {
        pNode->pPrev[link]->pNext[link] = pNode->pNext[link];
    } else {
        list.pHead = pNode->pNext[link];
    }
    if (pNode->pNext[link] != nullptr) {
        pNode->pNext[link]->pPrev[link] = pNode->pPrev[link];
    } else {
        list.pTail = pNode->pPrev[link];
    }
}

CMessageQueue::SNode* CMessageQueue::Allocate() {
    if (m_pFree == nullptr) {
        return new SNode;
    }
    SNode* pNode = m_pFree;
    m_pFree = pNode->pNext[kAll];
    --m_freeCount;
    return pNode;
}

void CMessageQueue::Release(SNode* pNode) {
    if (m_freeCount >= kMaxFreeNodes) {
        delete pNode;
        return;
    }
    pNode->pNext[kAll] = m_pFree;
    m_pFree = pNode;
    ++m_freeCount;
}

void CMessageQueue::Push(const MSG& msg) {
    SWindowLists& window = m_byWindow[msg.hwnd];
    SList& windowMessage = window.byMessage[msg.message];
    SNode* pNode = Allocate();
    pNode->msg = msg;
    Append(m_all, pNode, kAll);
    Append(window.all, pNode, kWindow);
    Append(windowMessage, pNode, kWindowMessage);
}

CMessageQueue::SNode* CMessageQueue::Find(const SFilter& filter) {
    if (filter.bAnyWindow) {
        for (SNode* pNode = m_all.pHead; pNode != nullptr; pNode = pNode->pNext[kAll]) {
            if (filter.Matches(pNode->msg.message)) {
                return pNode;
            }
        }
        return nullptr;
    }
    auto window = m_byWindow.find(filter.hWnd);
    if (window == m_byWindow.end()) {
        return nullptr;
    }
    if (filter.min == filter.max) {
        auto windowMessage = window->second.byMessage.find(filter.min);
        return windowMessage == window->second.byMessage.end() ? nullptr : windowMessage->second.pHead;
    }
    for (SNode* pNode = window->second.all.pHead; pNode != nullptr; pNode = pNode->pNext[kWindow]) {
        if (filter.Matches(pNode->msg.message)) {
            return pNode;
        }
    }
    return nullptr;
}

bool CMessageQueue::Take(MSG& msg, const SFilter& filter, bool bRemove) {
    SNode* pNode = Find(filter);
    if (pNode == nullptr) {
        return false;
    }
    msg = pNode->msg;
    if (bRemove) {
        Unlink(pNode, kAll);
        Unlink(pNode, kWindow);
        Unlink(pNode, kWindowMessage);
        Release(pNode);
    }
    return true;
}

void CMessageQueue::DiscardWindow(HWND hWnd) {
    auto window = m_byWindow.find(hWnd);
    if (window == m_byWindow.end()) {
        return;
    }
    SNode* pNode = window->second.all.pHead;
    while (pNode != nullptr) {
        SNode* pNext = pNode->pNext[kWindow];
        Unlink(pNode, kAll);
        Release(pNode);
        pNode = pNext;
    }
    m_byWindow.erase(window);
}

void CMessageQueue::Clear() {
    SNode* pNode = m_all.pHead;
    while (pNode != nullptr) {
        SNode* pNext = pNode->pNext[kAll];
        Release(pNode);
        pNode = pNext;
    }
    m_all = SList{};
    m_byWindow.clear();
}

} // namespace win32msg
