#pragma once

#include <cstdint>

#include "Net/PenCallback.h"
#include "qel/CPen.h"

// A pen of the component: disconnections and reconnections reach plain
// callbacks, raw data is released at once, write acknowledgements and
// errors are dropped.
class LPen : public qel::CPen {
public:
    // Takes over hPen as CPen does; both callbacks start as none.
    LPen(void* hPen, std::uint32_t connectionType, qel::CEventNotifier& notifier);
    ~LPen() noexcept(false) override = default;

    // Replace the callback; null removes it.
    void SetOnPenDisconnect(PenCallback funcPtr);
    void SetOnPenReconnect(PenCallback funcPtr);

protected:
    void OnDisconnect() override;
    void OnReconnect() override;
    // Closes hBuffer; the data and eof are not used.
    void OnRawData(void* hBuffer, bool eof) override;
    void OnWriteAk(std::uint32_t bufferId, std::uint32_t bytes) override;
    void OnError(std::uint32_t error) override;

private:
    PenCallback m_pfnOnPenDisconnect;
    PenCallback m_pfnOnPenReconnect;
};
