// A library planted where the component must never look for its libraries,
// under the name of one of them. Loading it leaves a mark, a file beside it
// named as it is with ".ran" appended, which the packaging test looks for.
#ifdef _WIN32
#include <string.h>
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + sizeof(".ran")];
        DWORD length = GetModuleFileNameA(hInstance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            strcpy(path + length, ".ran");
            HANDLE hMark = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (hMark != INVALID_HANDLE_VALUE) {
                CloseHandle(hMark);
            }
        }
    }
    return TRUE;
}
#else
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

__attribute__((constructor)) static void LeaveMark(void) {
    Dl_info info;
    if (dladdr((void*)&LeaveMark, &info) && info.dli_fname != NULL) {
        char path[4096];
        snprintf(path, sizeof path, "%s.ran", info.dli_fname);
        FILE* mark = fopen(path, "w");
        if (mark != NULL) {
            fclose(mark);
        }
    }
}
#endif
