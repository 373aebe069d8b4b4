#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "Net/LPen.h"
#include "Net/PenCallback.h"
#include "Net/PenObserver.h"
#include "qel/CManager.h"

// The component's pen manager: makes an LPen for every announced pen, keeps
// every pen it made, in the order of announcement, until it is destroyed, and
// answers which pens are connected.
class LManager : public qel::CManager {
public:
    // Takes over hManager and registers as CManager does; no pens, no callbacks.
    LManager(void* hManager, qel::CEventNotifier& notifier);
    // Opens the library's pen manager (not id-tolerant) and builds one on it
    // and notifier, owned by the caller. The memory comes first and the
    // manager handle second, so that running out of memory leaves no handle
    // open; a failure after the allocation releases the memory again.
    static LManager* Open(qel::CEventNotifier& notifier);
    // Deletes every pen in list order, also those announced while the walk
    // runs (each pen's unregistration dispatches the manager's queued events).
    // A pen leaves the list before it is deleted, so callbacks that run
    // meanwhile and ask for connected pens see only live ones. When a pen's
    // deletion fails, the later pens are still deleted and the first failure
    // is raised afterwards.
    ~LManager() noexcept(false) override;

    // funcNew takes effect at once; funcDisconnect and funcReconnect go to the
    // pens announced from now on, while earlier pens keep theirs.
    void SetPenCallbacks(PenCallback funcNew, PenCallback funcDisconnect, PenCallback funcReconnect);

    // Told of every pen announced from now on, and of that pen's
    // disconnections and reconnections, in place of the plain callbacks;
    // earlier pens keep theirs.
    void SetPenObserver(const SPenObserver& observer);

    // Every tracked pen, connected or not, in announcement order.
    std::size_t PenCount() const { return m_pens.size(); }
    // The pen at index, which is below PenCount().
    LPen* PenAt(std::size_t index) const { return m_pens.at(index); }

    std::uint32_t ConnectedPens() const;
    // The first connected pen in list order, or null.
    LPen* GetFirstConnectedPen() const;

protected:
    // Tracks the new pen before any callback runs, so that a callback sees it
    // in the list; a pen that cannot be made leaves the list unchanged, and
    // its handle closed.
    qel::CPen* OnNewPen(void* hPen, std::uint32_t connection, qel::CEventNotifier& notifier) override;
    // Manager errors are dropped.
    void OnError(std::uint32_t error) override;

private:
    // Grows at the end, shrinks only from the front, during destruction.
    std::deque<LPen*> m_pens;
    PenCallback m_pfnOnPenDisconnect;
    PenCallback m_pfnOnPenReconnect;
    PenCallback m_pfnOnNewPen;
    SPenObserver m_observer;
};
