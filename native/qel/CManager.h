#pragma once

#include <cstdint>

#include "qel/IEventSink.h"

namespace qel {

class CEvent;
class CEventNotifier;
class CPen;

// The pen manager: owns its handle as a sink, asks the library to announce
// the pens present and turns its events into handler calls. Abstract: a
// subclass makes the pen objects and reacts to errors.
class CManager : public IEventSink {
public:
    // Takes over hManager and registers with notifier.
    CManager(void* hManager, CEventNotifier& notifier);
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;
    // Unregisters first, so that queued new-pen events reach CManager::Cleanup.
    ~CManager() noexcept(false) override;

    // The pens present then arrive one by one as new-pen events.
    void Populate();

    void OnEvent(const CEvent& event) override;
    // Closes the pen handle of a discarded new-pen event; raises nothing.
    void Cleanup(const CEvent& event) override;

protected:
    // From this call on hPen is the subclass's; the pen it makes takes it over.
    virtual CPen* OnNewPen(void* hPen, std::uint32_t connection, CEventNotifier& notifier) = 0;
    virtual void OnError(std::uint32_t error) = 0;
    // Every other manager event, its values unchanged; does nothing here.
    virtual void OnEvent(std::uint32_t event, std::uint32_t param1, std::uint32_t param2);
};

} // namespace qel
