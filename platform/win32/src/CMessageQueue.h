#pragma once

#include "Win32Messaging.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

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
// over the messages it leaves queued. Messages live in one array and link by
// index, so that a long queue stays compact and is walked in memory order.
// Not synchronised: its owner locks.
class CMessageQueue {
public:
    // Makes room for count more messages at once, as a batch arrives.
    void Reserve(std::size_t count);
    void Push(const MSG& msg);
    // Copies the first message that the filter accepts into msg and, if
    // bRemove, takes it out of the queue. False when none matches.
    bool Take(MSG& msg, const SFilter& filter, bool bRemove);
    // Drops every message of the window.
    void DiscardWindow(HWND hWnd);
    void Clear();
    bool IsEmpty() const { return m_all.head == kNone; }

private:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;

    struct SList {
        Index head = kNone;
        Index tail = kNone;
    };
    struct SNode {
        HWND hWnd;
        WPARAM wParam;
        LPARAM lParam;
        UINT message;
        DWORD time;
        // Doubly linked in posting order and within the window; the list of
        // a window and number is only ever taken from the front, since the
        // first match of any filter is the oldest of its window and number.
        Index allPrev;
        Index allNext;
        Index windowPrev;
        Index windowNext;
        Index messageNext;
        Index window;
    };
    struct SWindowLists {
        HWND hWnd = nullptr;
        SList all;
        std::unordered_map<UINT, SList> byMessage;
    };

    Index WindowSlot(HWND hWnd);
    SList& MessageList(Index window, UINT message);
    void ForgetLastLists();
    // The first match, and the list of its window and number if known.
    Index Find(const SFilter& filter, SList*& pMessageList);
    void Remove(Index node, SList* pMessageList);
    Index Allocate();
    void Release(Index node);
    void Reset();

    std::vector<SNode> m_nodes;
    Index m_free = kNone; // chained through allNext
    SList m_all;
    // A slot for each window with messages queued now or lately; a window's
    // slot goes when its messages are discarded, so that a busy window
    // costs no allocation per message. A deque, so that adding a slot moves
    // none of the lists that m_pLastList may point into.
    std::deque<SWindowLists> m_windows;
    std::vector<Index> m_freeWindows;
    std::unordered_map<HWND, Index> m_windowSlots;
    // Posts come in runs for one window and number: skip the look-ups for
    // those. The lists stay in place until their window's messages go.
    HWND m_hLastWindow = nullptr;
    Index m_lastWindowSlot = kNone;
    Index m_lastListWindow = kNone;
    UINT m_lastListMessage = 0;
    SList* m_pLastList = nullptr;
};

} // namespace win32msg
