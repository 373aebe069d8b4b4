/*
 * Keeps the module handle given at load in file-local state, for window creation to read.
 */
#include "Net/DllMain.h"

namespace {

HINSTANCE g_hInstance = nullptr;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD ul_reason_for_call, LPVOID /*lpReserved*/) {
    // Thread notifications and process detach leave the recorded handle unchanged.
    if (ul_reason_for_call == DLL_PROCESS_ATTACH) {
        g_hInstance = hModule;
    }
    return TRUE;
}

HINSTANCE ModuleInstance() { return g_hInstance; }
