#pragma once

#include "Win32Api.h"

// The module's load hook. On process attach it records the module's instance
// handle, which the hidden windows are created with; returns TRUE always.
extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD ul_reason_for_call, LPVOID lpReserved);

// The instance handle that DllMain recorded; null before the module was attached.
HINSTANCE ModuleInstance();
