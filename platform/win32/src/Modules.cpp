// The loader's share of the stand-in: module handles are the base addresses
// of the loaded shared objects, and DllMain is run on request, since Linux
// knows no such hook.
#include "CThreadState.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace win32msg;

namespace {

// The base of the module that contains the address: the value the dynamic
// loader gives as the object's load address, which Win32Msg_AttachModule
// and GetModuleHandleA must agree on.
HMODULE ModuleAt(const void* pAddress) {
    Dl_info info{};
    if (dladdr(pAddress, &info) == 0 || info.dli_fbase == nullptr) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.dli_fbase);
}

std::string BaseName(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MainProgramPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Names a caller may use for a module, after Windows: the full path or the
// file name; without an extension, the usual shared-object file names.
std::vector<std::string> CandidateNames(const std::string& name) {
    std::vector<std::string> names{name};
    if (BaseName(name).find('.') == std::string::npos) {
        names.push_back(name + ".so");
        names.push_back("lib" + name + ".so");
    }
    return names;
}

struct SSearch {
    std::vector<std::string> names; // empty: the main program
    std::string mainProgramPath;
    bool bFirst = true;
    HMODULE hModule = nullptr;
};

bool NameMatches(const SSearch& search, const std::string& path) {
    if (path.empty()) {
        return false;
    }
    for (const std::string& name : search.names) {
        if (name == path || name == BaseName(path)) {
            return true;
        }
    }
    return false;
}

// An address inside the object: the start of its first loaded segment.
const void* FirstSegment(const dl_phdr_info* pInfo) {
    for (ElfW(Half) i = 0; i < pInfo->dlpi_phnum; ++i) {
        if (pInfo->dlpi_phdr[i].p_type == PT_LOAD) {
            return reinterpret_cast<const void*>(pInfo->dlpi_addr + pInfo->dlpi_phdr[i].p_vaddr);
        }
    }
    return nullptr;
}

int VisitModule(dl_phdr_info* pInfo, size_t, void* pData) {
    SSearch& search = *static_cast<SSearch*>(pData);
    std::string path = pInfo->dlpi_name != nullptr ? pInfo->dlpi_name : "";
    // The loader lists the main program first, without a name.
    bool bMainProgram = search.bFirst;
    search.bFirst = false;
    bool bMatch =
        search.names.empty() ? bMainProgram : NameMatches(search, bMainProgram ? search.mainProgramPath : path);
    if (!bMatch) {
        return 0;
    }
    const void* pSegment = FirstSegment(pInfo);
    search.hModule = pSegment != nullptr ? ModuleAt(pSegment) : nullptr;
    return search.hModule != nullptr ? 1 : 0;
}

} // namespace

extern "C" {

WIN32MSG_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    SSearch search;
    if (lpModuleName != nullptr) {
        search.names = CandidateNames(lpModuleName);
        search.mainProgramPath = MainProgramPath();
    }
    dl_iterate_phdr(VisitModule, &search);
    if (search.hModule == nullptr) {
        SetError(ERROR_MOD_NOT_FOUND);
    }
    return search.hModule;
}

WIN32MSG_EXPORT void WINAPI Win32Msg_AttachModule(const void* addressInModule,
                                                  BOOL(WINAPI* dllMain)(HINSTANCE, DWORD, LPVOID)) {
    HMODULE hModule = ModuleAt(addressInModule);
    if (hModule != nullptr && dllMain != nullptr) {
        dllMain(hModule, DLL_PROCESS_ATTACH, nullptr);
    }
}

} // extern "C"
