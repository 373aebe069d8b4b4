// What only the Linux stand-in has or decides: module handles of shared
// objects, the DllMain hook, and the choices it makes where Windows leaves
// the behaviour open.
#include "MessagingTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr UINT kNote = WM_APP + 1000;

struct SAttach {
    int calls = 0;
    HINSTANCE hModule = nullptr;
    DWORD dwReason = 0;
    LPVOID pReserved = reinterpret_cast<LPVOID>(1);
};

SAttach& Attached() {
    static SAttach s_attach;
    return s_attach;
}

BOOL WINAPI RecordingDllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved) {
    SAttach& attach = Attached();
    ++attach.calls;
    attach.hModule = hModule;
    attach.dwReason = dwReason;
    attach.pReserved = pReserved;
    return TRUE;
}

std::string PathOfModuleAt(const void* pAddress) {
    Dl_info info{};
    return dladdr(pAddress, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

const void* AddressInTheProgram() { return reinterpret_cast<const void*>(&Attached); }
const void* AddressInTheStandIn() { return reinterpret_cast<const void*>(&PostMessageA); }

// Every name a module may be asked for by must give the handle that
// Win32Msg_AttachModule hands to its DllMain.
struct SModuleCase {
    const char* name;
    const void* (*address)();
    std::string (*moduleName)(); // null: GetModuleHandleA(NULL)
};

void PrintTo(const SModuleCase& c, std::ostream* os) { *os << c.name; }

const SModuleCase kModuleCases[] = {
    {"MainProgramByNull", AddressInTheProgram, nullptr},
    {"MainProgramByFileName", AddressInTheProgram, [] { return BaseName(ProgramPath()); }},
    {"MainProgramByPath", AddressInTheProgram, ProgramPath},
    {"SharedObjectByFileName", AddressInTheStandIn, [] { return BaseName(PathOfModuleAt(AddressInTheStandIn())); }},
    {"SharedObjectByPath", AddressInTheStandIn, [] { return PathOfModuleAt(AddressInTheStandIn()); }},
    {"SharedObjectWithoutExtension", AddressInTheStandIn, [] { return std::string("Win32Msg"); }},
};

class ModuleTest : public ::testing::TestWithParam<SModuleCase> {};

TEST_P(ModuleTest, AttachHandsDllMainTheModulesHandle) {
    const SModuleCase& c = GetParam();
    Attached() = SAttach{};

    Win32Msg_AttachModule(c.address(), RecordingDllMain);

    std::string moduleName = c.moduleName != nullptr ? c.moduleName() : "";
    HMODULE hModule = GetModuleHandleA(c.moduleName != nullptr ? moduleName.c_str() : nullptr);
    ASSERT_NE(hModule, nullptr) << moduleName;
    EXPECT_EQ(Attached().calls, 1);
    EXPECT_EQ(Attached().hModule, hModule);
    EXPECT_EQ(Attached().dwReason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(Attached().pReserved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Module, ModuleTest, ::testing::ValuesIn(kModuleCases), SCaseName());

TEST(ModuleHandleTest, ProgramAndSharedObjectDiffer) {
    EXPECT_NE(GetModuleHandleA(nullptr), GetModuleHandleA("Win32Msg"));
}

TEST(ModuleHandleTest, UnknownModuleIsNotFound) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("libNoSuchModule.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

using StandInTest = MessagingTest;

// Windows wakes only for input that arrived since the queue was last looked
// at; the stand-in returns while anything is queued, so no wake is lost.
TEST_F(StandInTest, MsgWaitReturnsWhileAMessageIsQueued) {
    HWND hWnd = CreateTestWindow();
    ASSERT_TRUE(PostMessageA(hWnd, kNote, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
}

TEST_F(StandInTest, MsgWaitOnHandlesIsNotSupported) {
    int handle = 0;
    const void* handles[] = {&handle};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Where Windows implementations differ, the stand-in gives Windows' code.
TEST_F(StandInTest, CreateWindowOfUnknownClassCannotFindTheClass) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateWindowExA(0, "Qel.Test.NoSuchClass", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(),
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

LRESULT CALLBACK ThrowingOnDestroyProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        throw std::runtime_error("procedure failed");
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// C++ code throws through the stand-in's frames; the window must not be left
// half destroyed, with its messages and its handle alive.
TEST_F(StandInTest, WindowGoesEvenWhenItsProcedureThrowsOnDestroy) {
    std::string name = RegisterUniqueClass(ThrowingOnDestroyProc);
    HWND hWnd = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(PostMessageA(hWnd, kNote, 0, 0));

    EXPECT_THROW(DestroyWindow(hWnd), std::runtime_error);

    EXPECT_FALSE(PostMessageA(hWnd, kNote, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(Drain().empty());
}

// A thread-local object that owns a window of its thread, as a per-thread
// notifier would, and destroys it in its destructor.
struct SThreadWindowOwner {
    HWND hWnd = nullptr;
    std::atomic<int>* pDestroyed = nullptr;

    ~SThreadWindowOwner() {
        if (hWnd != nullptr) {
            *pDestroyed = DestroyWindow(hWnd);
        }
    }
};

// The thread's windows outlive its thread-local objects, so that their
// owners can still destroy them when the thread ends: Windows destroys a
// thread's windows once the thread has finished; Wine already while the
// thread's own clean-up runs, so there is nothing to compare with.
TEST_F(StandInTest, ThreadLocalOwnersDestroyTheirWindowsAtThreadEnd) {
    std::atomic<int> bDestroyed{FALSE};
    HWND hWnd = nullptr;
    std::thread owner([&] {
        // Made before the thread's first window, so destroyed after any
        // thread-local state that the window's creation brings about.
        thread_local SThreadWindowOwner t_owner;
        t_owner.pDestroyed = &bDestroyed;
        std::string name = RegisterUniqueClass(RecordingProc);
        t_owner.hWnd =
            CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
        hWnd = t_owner.hWnd;
    });
    owner.join();
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(bDestroyed.load());
    EXPECT_FALSE(PostMessageA(hWnd, kNote, 0, 0));
}

LRESULT CALLBACK FirstInstanceProc(HWND, UINT, WPARAM, LPARAM) { return 1; }
LRESULT CALLBACK SecondInstanceProc(HWND, UINT, WPARAM, LPARAM) { return 2; }

// Module handles that Windows could not fake; here any value names an instance.
TEST_F(StandInTest, ClassesBelongToTheirInstance) {
    // Classes are never unregistered: a fresh name for every run.
    static int s_run = 0;
    std::string name = "Qel.Test.PerInstance." + std::to_string(s_run++);
    HINSTANCE hFirst = reinterpret_cast<HINSTANCE>(0x10000);
    HINSTANCE hSecond = reinterpret_cast<HINSTANCE>(0x20000);
    WNDCLASSA wndClass{};
    wndClass.lpszClassName = name.c_str();
    wndClass.hInstance = hFirst;
    wndClass.lpfnWndProc = FirstInstanceProc;
    ASSERT_NE(RegisterClassA(&wndClass), 0);
    wndClass.hInstance = hSecond;
    wndClass.lpfnWndProc = SecondInstanceProc;
    ASSERT_NE(RegisterClassA(&wndClass), 0);

    HWND hWnd = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hSecond, nullptr);
    ASSERT_NE(hWnd, nullptr);
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = kNote;
    EXPECT_EQ(DispatchMessageA(&msg), 2);
    EXPECT_TRUE(DestroyWindow(hWnd));
}

} // namespace
