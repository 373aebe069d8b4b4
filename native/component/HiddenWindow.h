#pragma once

#include "Win32Api.h"

namespace qelnet {

// On the calling thread: a hidden window of the module's class pszClassName,
// whose procedure is pfnWindowProc, registering the class on first use. The
// window belongs to this thread, so what is posted to it is dispatched here.
// Raises the Windows error of a class or window that cannot be made.
HWND CreateHiddenWindow(const char* pszClassName, WNDPROC pfnWindowProc);

} // namespace qelnet
