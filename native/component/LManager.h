#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "component/LPen.h"
#include "component/PenCallback.h"
#include "component/PenObserver.h"
#include "qel/CManager.h"

// The component's pen manager: makes an LPen for every announced pen, keeps
// every pen it made, in the order of announcement, and answers which pens are
// connected. A manager with plain callbacks keeps each pen until it is
// destroyed; one with an observer lets a pen go once it has been removed
// (see OnPenRemoved) or forgotten (Forget).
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
    // is raised afterwards. Pens out of the list that wait for their deletion
    // go too.
    ~LManager() noexcept(false) override;

    // funcNew takes effect at once; funcDisconnect and funcReconnect go to the
    // pens announced from now on, while earlier pens keep theirs.
    void SetPenCallbacks(PenCallback funcNew, PenCallback funcDisconnect, PenCallback funcReconnect);

    // Told of every pen announced from now on, and of that pen's
    // disconnections and reconnections, in place of the plain callbacks;
    // earlier pens keep theirs. From then on a pen that disconnects is asked
    // whether it has gone, and a removed pen leaves.
    void SetPenObserver(const SPenObserver& observer);

    // Every tracked pen, connected or not, in announcement order.
    std::size_t PenCount() const { return m_pens.size(); }
    // The pen at index, which is below PenCount().
    LPen* PenAt(std::size_t index) const { return m_pens.at(index); }

    // Kept as the pens' events arrive: no walk over the pens.
    std::uint32_t ConnectedPens() const { return m_connected; }
    // The first connected pen in list order, or null; the walk ends at the
    // first connected pen, and none is made while none is connected.
    LPen* GetFirstConnectedPen() const;

    // A tracked pen's connection changes from bWasConnected to bConnected.
    void CountConnection(bool bWasConnected, bool bConnected);
    // Whether a disconnected pen is asked whether it has gone: only with an
    // observer, and not while the manager goes, when every pen goes anyway.
    bool TracksRemovals() const { return m_observer.Observing() && !m_bClosing; }
    // A tracked pen that the library refuses as removed, already counted as
    // not connected: it leaves the list, the observer is told
    // (EPenEvent::Removed, param1 1 when the pen was connected until this
    // disconnection), and then the pen is deleted, unless the observer
    // released the manager meanwhile, which deletes it too.
    void OnPenRemoved(LPen& pen, bool bWasConnected);
    // Takes a tracked pen out of the list and deletes it, whatever its
    // state; the observer is not told. False for a pen that is not tracked.
    // Raises the deletion's failure, the pen deleted regardless.
    bool Forget(LPen& pen);

protected:
    // Tracks the new pen before any callback runs, so that a callback sees it
    // in the list; a pen that cannot be made leaves the list unchanged, and
    // its handle closed. With an observer, a pen that had gone by the time it
    // was registered is released untold.
    qel::CPen* OnNewPen(void* hPen, std::uint32_t connection, qel::CEventNotifier& notifier) override;
    // Manager errors are dropped.
    void OnError(std::uint32_t error) override;

private:
    // A removed pen while its observer is told: a handler may release the
    // manager, whose destructor then deletes the watched pen with the others
    // and marks the watch, so that the frame touches nothing when it returns.
    struct SWatch {
        LPen* m_pPen;
        SWatch* m_pOuter;
        bool m_bDestroyed;
    };

    // Takes the pen out of the list and out of the count, and silences it;
    // false if it is not there.
    bool Untrack(LPen& pen);
    // Deletes the pen, and the pens that wait for their deletion. Inside a
    // notification flush a pen only waits: deleting it there would nest a
    // flush of its own in the running one, as deep as pens leave at once.
    // Raises the first failure, every pen deleted regardless.
    void Discard(LPen* pPen);

    // Grows at the end; shrinks from the front during destruction, and
    // anywhere when a pen leaves.
    std::deque<LPen*> m_pens;
    // Pens out of the list that wait for their deletion (see Discard).
    std::vector<LPen*> m_leaving;
    std::uint32_t m_connected;
    bool m_bClosing;
    SWatch* m_pWatch;
    PenCallback m_pfnOnPenDisconnect;
    PenCallback m_pfnOnPenReconnect;
    PenCallback m_pfnOnNewPen;
    SPenObserver m_observer;
};
