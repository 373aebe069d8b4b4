#pragma once

class LPen;

// What happened to a tracked pen; the values are those of the C ABI's
// QELNET_PEN_ADDED, ... so that they pass through unchanged.
enum class EPenEvent : int {
    Added = 1,
    Disconnected = 2,
    Reconnected = 3
};

// A callback told which pen an event concerns, with the context it was given
// with; a null function means none. Unlike PenCallback, one observer serves
// one manager and its pens, so that an application of several pens can tell
// them apart.
struct SPenObserver {
    void (*m_pfnNotify)(void* pContext, LPen& pen, EPenEvent event) = nullptr;
    void* m_pContext = nullptr;

    // Calls the function, if any; what it raises goes to the caller.
    void Notify(LPen& pen, EPenEvent event) const {
        if (m_pfnNotify != nullptr) {
            m_pfnNotify(m_pContext, pen, event);
        }
    }
};
