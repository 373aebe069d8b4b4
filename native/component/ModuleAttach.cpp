// Linux has no DllMain hook: once the module is loaded, this initialiser asks
// the messaging layer's loader share to run DllMain with the module's handle,
// so that the same entry records the instance on every platform; and a
// thread-local's destructor stands in for the thread detach.
#include "component/DllMain.h"

namespace {

// Any object inside this module tells the loader share which module it is.
const char kAddressInModule = 0;

struct CModuleAttach {
    CModuleAttach() { Win32Msg_AttachModule(&kAddressInModule, &DllMain); }
};

const CModuleAttach g_attach;

// Destroyed as its thread ends, with the thread's other thread-locals and
// before the messaging layer destroys the thread's windows and queue; on the
// thread that ends the process, before the static destructors.
struct CThreadDetach {
    CThreadDetach() = default;
    CThreadDetach(const CThreadDetach&) = delete;
    CThreadDetach& operator=(const CThreadDetach&) = delete;
    ~CThreadDetach() { DllMain(ModuleInstance(), DLL_THREAD_DETACH, nullptr); }
};

} // namespace

void WatchThreadEnd() {
    // Made on the thread's first call; its destructor is registered then.
    thread_local const CThreadDetach t_detach;
    static_cast<void>(t_detach);
}
