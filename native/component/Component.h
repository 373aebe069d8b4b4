#pragma once

#include <atomic>
#include <exception>
#include <list>
#include <memory>

#include "Win32Api.h"
#include "component/LManager.h"
#include "component/PenCallback.h"
#include "component/PenObserver.h"
#include "qel/CEventNotifier.h"

namespace qelnet {

// The callbacks of the component's tracking manager: a new pen, and for its
// pens a disconnection and a reconnection; or, in their place, the observer
// told which pen.
struct SPenCallbacks {
    PenCallback m_pfnNewPen;
    PenCallback m_pfnPenDisconnect;
    PenCallback m_pfnPenReconnect;
    SPenObserver m_observer{};
};

// One instance of the public class's native half: the notifier with its
// hidden window, the tracking manager on it, and a hidden window of its own
// through which a release from elsewhere reaches the creating thread.
//
// The notifier, the manager and the pens are used on the creating thread
// only, which may dispatch notifications to them at any time, so Manager is
// for that thread; Release, on any thread, alone decides where they are
// released.
class CComponent {
public:
    CComponent(const CComponent&) = delete;
    CComponent& operator=(const CComponent&) = delete;
    // Releases whatever is left, dropping failures; Release leaves nothing.
    ~CComponent();

    // Makes every part on the calling thread, which becomes the creating
    // thread, and asks the library to announce the pens already present.
    // pContext goes with every failure that the component's notifier contains
    // to the contained-failure hook, so that it names its component.
    // Raises the failure that stopped it, after releasing what it had made;
    // when that release fails too, its first failure is left in releaseFailure.
    // A hidden window that cannot be made raises its qel::CWindowsError, as a
    // window class that cannot be registered does.
    static std::unique_ptr<CComponent> Create(const SPenCallbacks& callbacks, void* pContext,
                                              std::exception_ptr& releaseFailure);

    // Any thread. On the creating thread, outside a notification flush,
    // releases at once and raises the first failure of that, every part
    // released regardless. Anywhere else, and inside a flush (whose objects
    // are in use below the caller), hands the release to the creating
    // thread's teardown window, which performs it between two dispatches and
    // drops its failures; when that window has gone with its thread, releases
    // on the calling thread, as nothing can dispatch to the parts any more. A
    // post refused for another reason raises its Windows error and leaves the
    // component listed, to go once its thread has ended.
    static void Release(std::unique_ptr<CComponent> pComponent);

    // Releases the teardowns handed to creating threads that ended before
    // performing them; their failures are dropped. Any thread.
    static void ReleaseOrphaned() noexcept;

    // The calling thread ends, its queue still there: what the library
    // handed to its components and is still queued is closed, and those whose
    // release was handed to it are released. No handler runs; failures are
    // dropped, as nobody is left to hear of them.
    static void EndThread() noexcept;

    // Releases on the calling thread, dropping every failure: for a release
    // that nobody waits for.
    static void ReleaseQuietly(std::unique_ptr<CComponent> pComponent) noexcept;

    LManager& Manager() const { return *m_pManager; }

    // Any thread, while the component is the caller's: posts a message that
    // calls the resume handler when the creating thread dispatches it, if
    // pContext is the component's own resume context (its observer's). Raises
    // the Windows error of a refused post.
    void PostResume(void* pContext) const;

private:
    friend class CLiveComponents;

    explicit CComponent(void* pContext);

    // The creating thread: the one that made the teardown window, while it
    // has not ended (a thread of a reused identifier is not).
    bool OnCreatingThread() const;
    // Releases the manager with its pens, the notifier's window, and the
    // teardown window unless it has gone, in that order (the manager's pens
    // flush the notifier's window as they unregister). Every part goes even
    // when an earlier one fails; the first failure is raised afterwards.
    void ReleaseParts();

    qel::CEventNotifier m_notifier;
    LManager* m_pManager;
    HWND m_hTeardown;
    // Windows's identifier of the creating thread, which stays valid while its
    // end is being handled, unlike the runtime's thread objects.
    DWORD m_dwCreator;
    // The only context a resume message of its teardown window may name.
    void* m_pResumeContext;
    // This component's entry in the list of live components, made with the
    // component so that listing it allocates nothing: it is moved between
    // here and the list.
    std::list<CComponent*> m_entry;
    // Under the list's lock: whether its release was handed to the creating
    // thread, and whether that thread has ended.
    bool m_bPosted;
    std::atomic<bool> m_bThreadEnded;
};

} // namespace qelnet
