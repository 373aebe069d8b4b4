#pragma once

#include <cstdint>

#include "component/PenCallback.h"
#include "component/PenObserver.h"
#include "qel/CPen.h"

class LManager;

// A pen of the component: disconnections and reconnections reach plain
// callbacks, raw data is released at once, write acknowledgements and
// errors are dropped; or, with an observer, every event reaches it, raw
// data with its bytes before the buffer is released.
class LPen : public qel::CPen {
public:
    // What a pen counts as when the library shows it connected without
    // having reported a connection type for it.
    static constexpr std::uint32_t kConnectionUnreported = 0xFFFFFFFFu;

    // Takes over hPen as CPen does; both callbacks start as none. The
    // announced connection is then confirmed with the library (see
    // ConfirmConnection).
    LPen(void* hPen, std::uint32_t connectionType, qel::CEventNotifier& notifier);
    ~LPen() noexcept(false) override = default;

    // Replace the callback; null removes it.
    void SetOnPenDisconnect(PenCallback funcPtr);
    void SetOnPenReconnect(PenCallback funcPtr);
    // Told of every event of this pen in place of the plain callbacks; none
    // at first.
    void SetObserver(const SPenObserver& observer);
    // The manager that counts this pen's connection and, when it tracks
    // removals, is handed the pen once it has gone; none at first.
    void SetTracker(LManager* pTracker) { m_pTracker = pTracker; }
    // A value of the observer's own, handed to it with each event of this
    // pen so that it finds its object for the pen without a look-up; null at
    // first. Only kept: what it names is the observer's, which must tell a
    // value it has let go from a live one.
    void SetContext(void* pContext) { m_pContext = pContext; }
    void* Context() const { return m_pContext; }

    // Tells the tracker of a disconnection or reconnection before the pen's
    // state changes, since a handler may release the pen after it; a
    // disconnection of a pen that the library now refuses as removed goes to
    // the tracker as a removal, with no disconnection handled.
    void OnEvent(const qel::CEvent& event) override;
    using qel::CPen::OnEvent;

    // One question to the library: whether it refuses this pen as removed.
    bool HasGone() const;
    // Whether the library refused the pen as removed when it was registered:
    // it went while its announcement was queued, and its removal was posted
    // to no one.
    bool GoneWhenRegistered() const { return m_bGoneWhenRegistered; }

protected:
    void OnDisconnect() override;
    void OnReconnect() override;
    // Closes hBuffer, after the observer, if any, has seen its bytes.
    void OnRawData(void* hBuffer, bool eof) override;
    void OnWriteAk(std::uint32_t bufferId, std::uint32_t bytes) override;
    void OnError(std::uint32_t error) override;

private:
    // An announcement carries the state the pen had when it was queued; a
    // disconnection, removal or reconnection between then and the pen's
    // registration was posted to no one. Once registered, every change
    // arrives as an event, so one question to the library now closes the gap:
    // a refusal as not connected or removed means not connected, an answer
    // means connected, and any other failure leaves the announced state.
    void ConfirmConnection();

    PenCallback m_pfnOnPenDisconnect;
    PenCallback m_pfnOnPenReconnect;
    SPenObserver m_observer;
    LManager* m_pTracker;
    void* m_pContext;
    bool m_bGoneWhenRegistered;
};
