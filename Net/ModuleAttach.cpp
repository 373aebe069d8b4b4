// Linux has no DllMain hook: once the module is loaded, this initialiser asks
// the messaging layer's loader share to run DllMain with the module's handle,
// so that the same entry records the instance on every platform.
#include "Net/DllMain.h"

namespace {

// Any object inside this module tells the loader share which module it is.
const char kAddressInModule = 0;

struct CModuleAttach {
    CModuleAttach() { Win32Msg_AttachModule(&kAddressInModule, &DllMain); }
};

const CModuleAttach g_attach;

} // namespace
