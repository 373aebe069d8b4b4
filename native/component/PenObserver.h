#pragma once

#include <cstdint>

class LPen;

// What happened to a tracked pen; the values are those of the C ABI's
// QELNET_PEN_ADDED, ... so that they pass through unchanged.
enum class EPenEvent : int {
    Added = 1,
    Disconnected = 2,
    Reconnected = 3,
    RawData = 4,
    WriteAcknowledged = 5,
    Error = 6,
    Removed = 7
};

// One event of a pen as its observer is told of it. The two parameters mean
// what the C ABI's kinds say (raw data: 1 at the end of data in m_param2; an
// acknowledgement: the buffer id and the bytes; an error: the library's code
// in m_param1; a removal: 1 in m_param1 when the pen was connected until it
// went). Raw data's bytes belong to a buffer that is closed when the
// observer returns: they are valid during the call only.
struct SPenEvent {
    explicit SPenEvent(EPenEvent kind, std::uint32_t param1 = 0, std::uint32_t param2 = 0,
                       const std::uint8_t* pData = nullptr, std::uint32_t size = 0)
        : m_kind(kind), m_param1(param1), m_param2(param2), m_pData(pData), m_size(size) {}

    EPenEvent m_kind;
    std::uint32_t m_param1;
    std::uint32_t m_param2;
    const std::uint8_t* m_pData;
    std::uint32_t m_size;
};

// A callback told which pen an event concerns, with the context it was given
// with; a null function means none. Unlike PenCallback, one observer serves
// one manager and its pens, so that an application of several pens can tell
// them apart. Where one is set it takes the place of the plain callbacks: a
// handler may release the manager with its pens, so after one call nothing
// of them may be touched, and a second call could not follow.
struct SPenObserver {
    void (*m_pfnNotify)(void* pContext, LPen& pen, const SPenEvent& event) = nullptr;
    void* m_pContext = nullptr;

    bool Observing() const { return m_pfnNotify != nullptr; }

    // Calls the function, which must be set; what it raises goes to the
    // caller. The object may be gone when it returns.
    void Notify(LPen& pen, const SPenEvent& event) const { m_pfnNotify(m_pContext, pen, event); }
};
