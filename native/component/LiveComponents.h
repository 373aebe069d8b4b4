#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "Win32Api.h"

namespace qelnet {

class CComponent;

// Every component from its creation until its release has been decided, and
// for each whether its release was handed to its creating thread. One per
// process, never destroyed: a thread still running while the process ends, or
// a static destroyed late, may create or release a component after every
// static destructor of this module has run.
//
// A component is matched by its address together with its window, never by
// the window alone: Windows reuses the values of destroyed windows.
class CLiveComponents {
public:
    CLiveComponents(const CLiveComponents&) = delete;
    CLiveComponents& operator=(const CLiveComponents&) = delete;

    static CLiveComponents& Instance();

    // The creating thread, once the component is made. Allocates nothing.
    void Enlist(CComponent& component) noexcept;
    // The component's owner, releasing it itself. Allocates nothing.
    void Delist(CComponent& component) noexcept;

    // Any thread: lists the component as handed over and posts message to its
    // teardown window, naming it. False when its creating thread has ended:
    // the component is the caller's again, delisted, its window forgotten.
    // Raises the Windows error of any other refusal, leaving the component
    // listed, to go once that thread has ended. Allocates nothing.
    bool Post(std::unique_ptr<CComponent>& pComponent, UINT message);
    // The handed-over component named, if it is still listed with hWnd as its
    // window; null for a message that nobody posted, or when another thread
    // has taken it.
    std::unique_ptr<CComponent> TakePosted(HWND hWnd, LPARAM named) noexcept;
    // On hWnd's thread: whether the window is a listed component's, and that
    // component's resume context.
    bool FindResumeContext(HWND hWnd, void*& pContext) noexcept;

    // The handed-over components whose window has gone, their windows forgotten.
    std::list<CComponent*> TakeOrphaned() noexcept;
    // The creating thread, as it ends while its queue still exists: hands
    // every notification queued for its components to their clean-up, and
    // takes those whose release was handed to it. The others stay listed,
    // counted as of an ended thread.
    std::list<CComponent*> TakeOfEndingThread() noexcept;
    // At process exit: the handed-over components whose window has gone, or
    // whose creating thread is the one that ends the process, with what is
    // queued for these handed to its clean-up.
    std::list<CComponent*> TakeAtExit() noexcept;

private:
    CLiveComponents() = default;

    // Under the lock: moves the component's entry back to it, if listed.
    void Unlink(CComponent& component) noexcept;
    // Under the lock: whether the component's teardown window has gone, with
    // its thread; if so it is forgotten, so that no later window of the same
    // value is taken for it.
    static bool ForgetIfGone(CComponent& component) noexcept;
    template <typename TPredicate>
    std::list<CComponent*> TakePostedWhere(TPredicate&& taken) noexcept;

    std::mutex m_mutex;
    std::list<CComponent*> m_components;
};

} // namespace qelnet
