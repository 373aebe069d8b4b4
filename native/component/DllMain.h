#pragma once

#include "Win32Api.h"

// The module's load hook. On process attach it records the module's instance
// handle, which the hidden windows are created with; on thread detach it
// closes what the ending thread's queue holds for the components it made
// and performs the releases handed to it. Returns TRUE always.
extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD ul_reason_for_call, LPVOID lpReserved);

// The instance handle that DllMain recorded; null before the module was attached.
HINSTANCE ModuleInstance();

// On a thread that makes a component: makes sure that DllMain hears of the
// thread's end while the thread's queue still exists, as the loader
// guarantees on Windows. Raises std::bad_alloc when that cannot be arranged.
void WatchThreadEnd();
