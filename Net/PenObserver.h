#pragma once

class LPen;

// What happened to a tracked pen; the values are those of the C ABI's
// QELNET_PEN_ADDED, ... so that they pass through unchanged.
enum class EPenEvent : int { Added = 1, Disconnected = 2, Reconnected = 3 };

// A callback told which pen an event concerns, with the context it was given
// with; a null function means none. Unlike PenCallback, one observer serves
// one manager and its pens, so that an application of several pens can tell
// them apart. Where one is set it takes the place of the plain callbacks: a
// handler may release the manager with its pens, so after one call nothing
// of them may be touched, and a second call could not follow.
struct SPenObserver {
    void (*m_pfnNotify)(void* pContext, LPen& pen, EPenEvent event) = nullptr;
    void* m_pContext = nullptr;

    bool Observing() const { return m_pfnNotify != nullptr; }

    // Calls the function, which must be set; what it raises goes to the
    // caller. The object may be gone when it returns.
    void Notify(LPen& pen, EPenEvent event) const { m_pfnNotify(m_pContext, pen, event); }
};
