#pragma once

#include <memory>

#include "Win32Api.h"

namespace qelnet {

class CComponent;

// On the calling thread: a hidden window of the component's own, through
// which a release from elsewhere reaches this thread. Raises the Windows
// error as a qel::CWindowsError.
HWND CreateTeardownWindow();

// Any thread: lists the component and posts its release to its teardown
// window, whose thread then performs it between two dispatches. False when
// the window has gone with its thread: the component is the caller's again,
// with the window forgotten. Raises the Windows error of any other refusal,
// leaving the component listed, to go once that thread has ended. Allocates
// nothing.
bool PostTeardown(std::unique_ptr<CComponent>& pComponent);

// The function that a resume message calls on the creating thread, with the
// context of the window's component, when the message names that context;
// null: none. Any thread.
using ResumeHandler = void (*)(void* pContext) noexcept;
void SetResumeHandler(ResumeHandler pfnHandler) noexcept;

// Any thread: posts to the teardown window a message that calls the resume
// handler when its thread dispatches it, if pContext is the context of the
// window's component. False when the queue refused it (GetLastError says why).
bool PostResume(HWND hWnd, void* pContext) noexcept;

} // namespace qelnet
