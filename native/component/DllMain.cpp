#include "component/DllMain.h"

#include "component/Component.h"

namespace {

HINSTANCE g_hInstance = nullptr;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD ul_reason_for_call, LPVOID /*lpReserved*/) {
    if (ul_reason_for_call == DLL_PROCESS_ATTACH) {
        g_hInstance = hModule;
    } else if (ul_reason_for_call == DLL_THREAD_DETACH) {
        // The thread's windows and queue are destroyed only after this.
        qelnet::CComponent::EndThread();
    }
    return TRUE;
}

HINSTANCE ModuleInstance() { return g_hInstance; }

#if defined(_WIN32)
// The loader runs DllMain for every thread that ends.
void WatchThreadEnd() {}
#endif
