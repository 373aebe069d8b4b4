#pragma once

#include <list>
#include <memory>

#include "Win32Api.h"

namespace qelnet {

class CComponent;

// On the calling thread: a hidden window of the component's own, through
// which a release from elsewhere reaches this thread. Raises the Windows
// error as a std::uint32_t.
HWND CreateTeardownWindow();

// Any thread: lists the component and posts its release to its teardown
// window, whose thread then performs it between two dispatches. False when
// the window has gone with its thread: the component is the caller's again,
// with the window forgotten. Raises the Windows error of any other refusal,
// leaving the component listed, to go once that thread has ended. Allocates
// nothing.
bool PostTeardown(std::unique_ptr<CComponent>& pComponent);

// The function that a resume message calls on the creating thread, with the
// context that was posted; null: none. Any thread.
using ResumeHandler = void (*)(void* pContext) noexcept;
void SetResumeHandler(ResumeHandler pfnHandler) noexcept;

// Any thread: posts to the teardown window a message that calls the resume
// handler with pContext when its thread dispatches it. False when the queue
// refused it (GetLastError says why).
bool PostResume(HWND hWnd, void* pContext) noexcept;

// Any thread: takes the listed components whose teardown window has gone with
// its thread before running them, their windows forgotten. Allocates nothing.
std::list<CComponent*> TakeOrphanedTeardowns() noexcept;

} // namespace qelnet
