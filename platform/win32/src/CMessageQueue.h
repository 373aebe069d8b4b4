#pragma once

#include "Win32Messaging.h"

#include <cstddef>
#include <unordered_map>

namespace win32msg {

// Which messages a peek may take: those of one window (or, with a null
// window, the thread messages), or those of any window; always within the
// inclusive range [min, max].
struct SFilter {
    bool bAnyWindow;
    HWND hWnd;
    UINT min;
    UINT max;

    bool Matches(UINT message) const { return message >= min && message <= max; }
};

// The posted messages of one thread, in posting order. Besides the list of
// all messages, every message sits in the list of its window and in the list
// of its window and number, so that a peek for one window, or for one window
// and one number, takes its message from the head of a list and never walks
// over the messages it leaves queued. Not synchronised: its owner locks.
class CMessageQueue {
public:
    CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;
    ~CMessageQueue();

    void Push(const MSG& msg);
    // Copies the first message that the filter accepts into msg and, if
    // bRemove, takes it out of the queue. False when none matches.
    bool Take(MSG& msg, const SFilter& filter, bool bRemove);
    // Drops every message of the window.
    void DiscardWindow(HWND hWnd);
    void Clear();
    bool IsEmpty() const { return m_all.pHead == nullptr; }

private:
    // A message is linked into three lists at once, one link pair for each.
    enum ELink { kAll, kWindow, kWindowMessage, kLinkCount };

    struct SNode;
    struct SList {
        SNode* pHead = nullptr;
        SNode* pTail = nullptr;
    };
    struct SNode {
        MSG msg;
        SNode* pPrev[kLinkCount];
        SNode* pNext[kLinkCount];
        SList* pList[kLinkCount];
    };
    struct SWindowLists {
        SList all;
        std::unordered_map<UINT, SList> byMessage;
    };

    static void Append(SList& list, SNode* pNode, ELink link);
    static void Unlink(SNode* pNode, ELink link);
    SNode* Find(const SFilter& filter);
    SNode* Allocate();
    void Release(SNode* pNode);

    SList m_all;
    // Lists stay in place while their window lives (node pointers into an
    // unordered_map survive rehashing), so a busy window costs no allocation
    // per message; they go when the window's messages are discarded.
    std::unordered_map<HWND, SWindowLists> m_byWindow;
    // Spare nodes, chained through pNext[kAll].
    SNode* m_pFree = nullptr;
    std::size_t m_freeCount = 0;
};

} // namespace win32msg
