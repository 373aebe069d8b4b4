/*
 * Keeps posted messages in order and finds the first one that a window and message filter accepts.
 * The messages are nodes of one array, linked by index into three lists: the whole queue, the
 * messages of their window, and those of their window with the same message number. Push appends
 * to all three, and Take finds a node through the narrowest list that suits the filter. The last
 * window and message list used are cached to spare lookups in runs of similar posts. There is no
 * locking here, so callers must serialise access.
 */
#include "CMessageQueue.h"

namespace win32msg {

namespace {
// Above this many nodes an emptied queue gives its memory back, so that one
// exceptional backlog is not kept for ever.
constexpr std::size_t kRetainedNodes = 1u << 16;
} // namespace

// Returns an index rather than a pointer because growing the array may move the nodes. A reused
// node still holds its old contents, and Push overwrites them.
CMessageQueue::Index CMessageQueue::Allocate() {
    if (m_free == kNone) {
        m_nodes.emplace_back();
        return static_cast<Index>(m_nodes.size() - 1);
    }
    Index node = m_free;
    m_free = m_nodes[node].allNext;
    return node;
}

// The free chain runs through allNext, so a node must be out of the queue's list, and its allNext
// read, before it comes here.
void CMessageQueue::Release(Index node) {
    m_nodes[node].allNext = m_free;
    m_free = node;
}

// An empty queue starts its array afresh, so that the next run of posts
// lies in memory in posting order.
void CMessageQueue::Reset() {
    m_nodes.clear();
    if (m_nodes.capacity() > kRetainedNodes) {
        m_nodes.shrink_to_fit();
    }
    m_free = kNone;
}

void CMessageQueue::Reserve(std::size_t count) {
    // Skipped while released nodes are waiting for reuse. This only spares reallocations; Push
    // works without it.
    if (m_free == kNone) {
        m_nodes.reserve(m_nodes.size() + count);
    }
}

CMessageQueue::Index CMessageQueue::WindowSlot(HWND hWnd) {
    // The slot is tested as well because a cleared cache holds a null window, which a message with
    // a null hwnd would otherwise match.
    if (hWnd == m_hLastWindow && m_lastWindowSlot != kNone) {
        return m_lastWindowSlot;
    }
    auto [it, bAdded] = m_windowSlots.try_emplace(hWnd, kNone);
    if (bAdded) {
        if (m_freeWindows.empty()) {
            m_windows.emplace_back();
            it->second = static_cast<Index>(m_windows.size() - 1);
        } else {
            it->second = m_freeWindows.back();
            m_freeWindows.pop_back();
        }
        m_windows[it->second].hWnd = hWnd;
    }
    m_hLastWindow = hWnd;
    m_lastWindowSlot = it->second;
    return it->second;
}

// Creates the list on first use. The cached pointer leads into a window's lists, so whatever
// destroys those must call ForgetLastLists.
CMessageQueue::SList& CMessageQueue::MessageList(Index window, UINT message) {
    if (m_pLastList == nullptr || window != m_lastListWindow || message != m_lastListMessage) {
        m_pLastList = &m_windows[window].byMessage[message];
        m_lastListWindow = window;
        m_lastListMessage = message;
    }
    return *m_pLastList;
}

void CMessageQueue::ForgetLastLists() {
    m_hLastWindow = nullptr;
    m_lastWindowSlot = kNone;
    m_pLastList = nullptr;
}

void CMessageQueue::Push(const MSG& msg) {
    // Everything that may allocate comes before the first link is changed, and references are
    // taken only after the call that can grow their array: lists after WindowSlot, node after
    // Allocate.
    Index window = WindowSlot(msg.hwnd);
    SWindowLists& lists = m_windows[window];
    SList& messageList = MessageList(window, msg.message);
    Index index = Allocate();
    SNode& node = m_nodes[index];
    node.hWnd = msg.hwnd;
    node.wParam = msg.wParam;
    node.lParam = msg.lParam;
    node.message = msg.message;
    node.time = msg.time;
    node.window = window;

    node.allPrev = m_all.tail;
    node.allNext = kNone;
    (m_all.tail == kNone ? m_all.head : m_nodes[m_all.tail].allNext) = index;
    m_all.tail = index;

    node.windowPrev = lists.all.tail;
    node.windowNext = kNone;
    (lists.all.tail == kNone ? lists.all.head : m_nodes[lists.all.tail].windowNext) = index;
    lists.all.tail = index;

    // This list has no backward links, since Remove takes nodes only from its head.
    node.messageNext = kNone;
    (messageList.tail == kNone ? messageList.head : m_nodes[messageList.tail].messageNext) = index;
    messageList.tail = index;
}

// A filter with equal bounds for one window is answered from the head of its message list; other
// filters walk the window's list or the whole queue from the oldest node. pMessageList is set only
// in the first case, which saves Remove the lookup.
CMessageQueue::Index CMessageQueue::Find(const SFilter& filter, SList*& pMessageList) {
    pMessageList = nullptr;
    if (filter.bAnyWindow) {
        for (Index node = m_all.head; node != kNone; node = m_nodes[node].allNext) {
            if (filter.Matches(m_nodes[node].message)) {
                return node;
            }
        }
        return kNone;
    }
    auto slot = m_windowSlots.find(filter.hWnd);
    if (slot == m_windowSlots.end()) {
        return kNone;
    }
    SWindowLists& lists = m_windows[slot->second];
    if (filter.min == filter.max) {
        auto messageList = lists.byMessage.find(filter.min);
        if (messageList == lists.byMessage.end()) {
            return kNone;
        }
        pMessageList = &messageList->second;
        return messageList->second.head;
    }
    for (Index node = lists.all.head; node != kNone; node = m_nodes[node].windowNext) {
        if (filter.Matches(m_nodes[node].message)) {
            return node;
        }
    }
    return kNone;
}

void CMessageQueue::Remove(Index index, SList* pMessageList) {
    SNode& node = m_nodes[index];
    SWindowLists& lists = m_windows[node.window];
    if (pMessageList == nullptr) {
        pMessageList = &MessageList(node.window, node.message);
    }

    (node.allPrev == kNone ? m_all.head : m_nodes[node.allPrev].allNext) = node.allNext;
    (node.allNext == kNone ? m_all.tail : m_nodes[node.allNext].allPrev) = node.allPrev;

    (node.windowPrev == kNone ? lists.all.head : m_nodes[node.windowPrev].windowNext) = node.windowNext;
    (node.windowNext == kNone ? lists.all.tail : m_nodes[node.windowNext].windowPrev) = node.windowPrev;

    // The node is the head of this list: an older message with the same window and number would
    // have matched the filter first.
    pMessageList->head = node.messageNext;
    if (node.messageNext == kNone) {
        pMessageList->tail = kNone;
    }

    Release(index);
    if (IsEmpty()) {
        // Windows keep their slots here, which is sound because their lists are empty too and hold
        // no index into the cleared array.
        Reset();
    }
}

// Without a match msg is left untouched. Otherwise it is filled before the removal, which may
// clear the array that node refers to.
bool CMessageQueue::Take(MSG& msg, const SFilter& filter, bool bRemove) {
    SList* pMessageList = nullptr;
    Index index = Find(filter, pMessageList);
    if (index == kNone) {
        return false;
    }
    const SNode& node = m_nodes[index];
    msg = MSG{};
    msg.hwnd = node.hWnd;
    msg.message = node.message;
    msg.wParam = node.wParam;
    msg.lParam = node.lParam;
    msg.time = node.time;
    if (bRemove) {
        Remove(index, pMessageList);
    }
    return true;
}

void CMessageQueue::DiscardWindow(HWND hWnd) {
    auto slot = m_windowSlots.find(hWnd);
    if (slot == m_windowSlots.end()) {
        return;
    }
    SWindowLists& lists = m_windows[slot->second];
    // Only the queue-wide links are mended node by node, since the window's own lists are replaced
    // as a whole afterwards.
    for (Index index = lists.all.head; index != kNone;) {
        SNode& node = m_nodes[index];
        Index next = node.windowNext;
        (node.allPrev == kNone ? m_all.head : m_nodes[node.allPrev].allNext) = node.allNext;
        (node.allNext == kNone ? m_all.tail : m_nodes[node.allNext].allPrev) = node.allPrev;
        Release(index);
        index = next;
    }
    lists = SWindowLists{};
    // The slot number has to be saved before the erase, which invalidates the iterator.
    m_freeWindows.push_back(slot->second);
    m_windowSlots.erase(slot);
    // Otherwise the cache would still map this window to a slot that another may now receive.
    ForgetLastLists();
    if (IsEmpty()) {
        Reset();
    }
}

// The lists go together with the nodes, because their indexes would mean nothing in a fresh array.
void CMessageQueue::Clear() {
    m_all = SList{};
    m_windows.clear();
    m_freeWindows.clear();
    m_windowSlots.clear();
    ForgetLastLists();
    Reset();
}

} // namespace win32msg
