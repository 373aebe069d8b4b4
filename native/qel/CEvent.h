#pragma once

#include <cstdint>
#include <string>

#include "Qelcore.h"
#include "qel/CHandle.h"

namespace qel {

// One library event: owns the event handle and reads the library's record of
// it. The record pointer always belongs to the handle held at that moment.
class CEvent : public CHandle {
public:
    // Takes over hEvent and fetches its record; if the fetch fails, the handle
    // is closed before the exception leaves.
    explicit CEvent(void* hEvent);
    // Duplicates the other event's handle and fetches the record of the duplicate.
    CEvent(const CEvent& event);
    // Replaces the handle as CHandle does, then fetches the record again, also
    // when both held the same handle. A step that fails leaves no pointer into
    // the record of a handle that is no longer held (operator-> yields null).
    const CEvent& operator=(const CEvent& event);
    ~CEvent() noexcept(false) override = default;

    // The record is byte-packed and may lie at any address; the packed type
    // makes the compiler read its fields without assuming alignment.
    const _QEL_EVENT* operator->() const { return m_pEvent; }

    // The library's record of the event handle h.
    static _QEL_EVENT* EventPtr(void* h);
    // Replaces description with the library's text for the three values.
    static void Description(std::uint32_t event, std::uint32_t uParam1, std::uint32_t uParam2,
                            std::string& description);

private:
    friend class CEventNotifier;

    // Takes over hEvent, whose record pRecord the notifier has fetched already:
    // it must ask the library once per notification, before it knows whether
    // the handle is an event at all.
    CEvent(void* hEvent, const _QEL_EVENT* pRecord) : CHandle(hEvent), m_pEvent(pRecord) {}

    const _QEL_EVENT* m_pEvent;
};

} // namespace qel
