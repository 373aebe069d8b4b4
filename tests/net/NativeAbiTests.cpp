// The C ABI as the .NET assembly uses it: objects, pen values, statuses and
// the forwarding of pen callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "NativeAbiSupport.h"
#include "qel/ErrorDescription.h"
#include "qel/Win32.h"

using namespace abitest;

namespace {

class ForwarderResult : public NativeAbiTest, public ::testing::WithParamInterface<std::int32_t> {};

// A forwarder reporting a thrown handler ends only that event's handling: the
// new pen stays tracked and the pen's later events still arrive.
TEST_P(ForwarderResult, NeitherUntracksThePenNorEndsItsEvents) {
    g_forwarderResults = {GetParam(), GetParam(), GetParam()};
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 1u);

    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 0u);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 2u);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{2, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Handlers, ForwarderResult, ::testing::Values(0, 1, -1), [](const auto& info) {
    return std::string(info.param == 0 ? "Returned" : info.param > 0 ? "ThrewPositive" : "ThrewNegative");
});

TEST_F(NativeAbiTest, WithoutForwardersPenEventsAreHandled) {
    QelNet_SetForwarders(nullptr, nullptr, nullptr);
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 1u);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(NativeAbiTest, PenValuesCrossUnchanged) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x00000000000000ffu, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "BatteryRemainingCapacity", 255), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "FreeStrokesMemory", 0xfffffffeu), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "UsedStrokesMemory", 7), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "AutoPowerOffDelay", 65534), QEL_OK);
    Pump();
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    std::int32_t code = 0;
    std::uint64_t id = 0;
    std::uint8_t battery = 0;
    std::uint32_t freeMemory = 0;
    std::uint32_t usedMemory = 0;
    std::uint16_t delay = 0;
    EXPECT_EQ(QelNet_PenIdNumber(pen, &id, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenBatteryRemainingCapacity(pen, &battery, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenStrokesMemoryFree(pen, &freeMemory, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenStrokesMemoryUsed(pen, &usedMemory, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenAutoPowerOffDelay(pen, &delay, &code), QELNET_OK);
    EXPECT_EQ(id, 0xffu);
    EXPECT_EQ(battery, 255u);
    EXPECT_EQ(freeMemory, 0xfffffffeu);
    EXPECT_EQ(usedMemory, 7u);
    EXPECT_EQ(delay, 65534u);

    EXPECT_EQ(QelNet_PenSetAutoPowerOffDelay(pen, 65535, &code), QELNET_OK);
    std::uint64_t stored = 0;
    ASSERT_EQ(QelSim_GetPenValue(0xff, "AutoPowerOffDelay", &stored), QEL_OK);
    EXPECT_EQ(stored, 65535u);
}

TEST_F(NativeAbiTest, NoConnectedPenGivesNullPen) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 0), QEL_OK);
    Pump();
    void* pen = &pen;
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_FirstConnectedPen(m_manager, &pen, &code), QELNET_OK);
    EXPECT_EQ(pen, nullptr);
}

// Each entry's library failure, by the library function that fails.
struct SLibraryFailure {
    const char* m_function;
    std::function<std::int32_t(void* manager, void* pen, std::int32_t* code)> m_call;
};

TEST_F(NativeAbiTest, LibraryFailuresReportTheirCode) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    std::uint64_t number = 0;
    std::uint8_t byteValue = 0;
    std::uint32_t wordValue = 0;
    std::uint16_t shortValue = 0;
    const std::vector<SLibraryFailure> failures{
        {"QEL_ManagerPopulate", [](void* m, void*, std::int32_t* c) { return QelNet_ManagerPopulate(m, c); }},
        {"QEL_IdToNum", [&](void*, void* p, std::int32_t* c) { return QelNet_PenIdNumber(p, &number, c); }},
        {"QEL_PenGetBatteryRemainingCapacity",
         [&](void*, void* p, std::int32_t* c) { return QelNet_PenBatteryRemainingCapacity(p, &byteValue, c); }},
        {"QEL_PenGetFreeStrokesMemory",
         [&](void*, void* p, std::int32_t* c) { return QelNet_PenStrokesMemoryFree(p, &wordValue, c); }},
        {"QEL_PenGetUsedStrokesMemory",
         [&](void*, void* p, std::int32_t* c) { return QelNet_PenStrokesMemoryUsed(p, &wordValue, c); }},
        {"QEL_PenGetAutoPowerOffDelay",
         [&](void*, void* p, std::int32_t* c) { return QelNet_PenAutoPowerOffDelay(p, &shortValue, c); }},
        {"QEL_PenSetAutoPowerOffDelay",
         [](void*, void* p, std::int32_t* c) { return QelNet_PenSetAutoPowerOffDelay(p, 5, c); }},
    };
    for (const SLibraryFailure& failure : failures) {
        SCOPED_TRACE(failure.m_function);
        ASSERT_EQ(QelSim_FailNext(failure.m_function, QEL_E_DEVICE, 1), QEL_OK);
        std::int32_t code = 0;
        EXPECT_EQ(failure.m_call(m_manager, pen, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, QEL_E_DEVICE);
        // A null code pointer is allowed: only the status comes back.
        ASSERT_EQ(QelSim_FailNext(failure.m_function, QEL_E_NOT_CONNECTED, 1), QEL_OK);
        EXPECT_EQ(failure.m_call(m_manager, pen, nullptr), QELNET_E_LIBRARY);
    }
}

TEST_F(NativeAbiTest, FailedManagerCreationLeavesNothingOpen) {
    std::int32_t created = 0;
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_NotifierCreate(&m_notifier, &created, &code), QELNET_OK);
    for (const char* function : {"QEL_Manager", "QEL_RegisterNotification"}) {
        SCOPED_TRACE(function);
        ASSERT_EQ(QelSim_FailNext(function, QEL_E_NO_MEMORY, 1), QEL_OK);
        void* manager = nullptr;
        EXPECT_EQ(QelNet_ManagerCreate(m_notifier, &manager, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, QEL_E_NO_MEMORY);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(QelSim_OpenHandles(), 0u);
    }
}

// Windows of this thread, made until the system refuses one more, so that
// the next window anyone asks for is refused too; all destroyed at the end.
class CWindowsExhausted {
public:
    CWindowsExhausted() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass); // already there from an earlier test: the same class
        constexpr std::size_t kBeyondAnyLimit = std::size_t{1} << 18;
        while (m_windows.size() < kBeyondAnyLimit) {
            const HWND hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                              GetModuleHandleA(nullptr), nullptr);
            if (hWnd == nullptr) {
                m_error = GetLastError();
                break;
            }
            m_windows.push_back(hWnd);
        }
    }
    ~CWindowsExhausted() {
        for (const HWND hWnd : m_windows) {
            DestroyWindow(hWnd);
        }
    }
    CWindowsExhausted(const CWindowsExhausted&) = delete;
    CWindowsExhausted& operator=(const CWindowsExhausted&) = delete;

    // The refusal's error, 0 while no window was refused.
    DWORD Error() const { return m_error; }

private:
    static constexpr const char* kClassName = "QelNetTests::Filler";
    std::vector<HWND> m_windows;
    DWORD m_error = 0;
};

// Windows refuses a process more windows at a quota of its own, long before
// the table that all processes share is full. Wine has only that one table,
// shared by every program of its session, and its server ends when the table
// fills: the test's process would end with it as if it had passed, and take
// the programs running beside it down.
bool WindowsComeFromATableSharedWithEveryProcess() {
#if defined(_WIN32)
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr && GetProcAddress(hNtdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST_F(NativeAbiTest, NotifierWhoseWindowIsRefusedReportsTheWindowsError) {
    if (WindowsComeFromATableSharedWithEveryProcess()) {
        GTEST_SKIP() << "no window can be refused to this process alone here";
    }
    std::int32_t created = -1;
    std::int32_t code = 0;
    {
        const CWindowsExhausted exhausted;
        ASSERT_NE(exhausted.Error(), 0u) << "the system gave every window asked for";
        ASSERT_EQ(QelNet_NotifierCreate(&m_notifier, &created, &code), QELNET_OK);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(static_cast<DWORD>(code), exhausted.Error());
    }
    EXPECT_EQ(QelNet_NotifierDelete(std::exchange(m_notifier, nullptr), &code), QELNET_OK);
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

TEST_F(NativeAbiTest, NoMemoryIsReportedAndOpensNothing) {
    if (!nettest::kAllocationFailuresReachModules) {
        GTEST_SKIP() << "the component's module allocates through its own runtime";
    }
    std::int32_t created = 0;
    std::int32_t code = 0;
    nettest::FailNextAllocation();
    EXPECT_EQ(QelNet_NotifierCreate(&m_notifier, &created, &code), QELNET_E_NO_MEMORY);
    EXPECT_EQ(m_notifier, nullptr);

    ASSERT_EQ(QelNet_NotifierCreate(&m_notifier, &created, &code), QELNET_OK);
    nettest::FailNextAllocation();
    EXPECT_EQ(QelNet_ManagerCreate(m_notifier, &m_manager, &code), QELNET_E_NO_MEMORY);
    EXPECT_EQ(m_manager, nullptr);
    // The memory is asked for before the manager is opened.
    EXPECT_EQ(QelSim_CallCount("QEL_Manager"), 0);
}

TEST_F(NativeAbiTest, FailingManagerDeletionReportsAndReleasesEverything) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_ManagerDelete(std::exchange(m_manager, nullptr), &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(NativeAbiTest, NullPointersAreRefusedWithoutLibraryCall) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    void* m = m_manager;
    void* n = m_notifier;
    void* out = nullptr;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> calls{
        {"NotifierCreate notifier", [&] { return QelNet_NotifierCreate(nullptr, &i32, nullptr); }},
        {"NotifierCreate created", [&] { return QelNet_NotifierCreate(&out, nullptr, nullptr); }},
        {"NotifierDestroy", [&] { return QelNet_NotifierDestroy(nullptr, nullptr); }},
        {"NotifierDelete", [&] { return QelNet_NotifierDelete(nullptr, nullptr); }},
        {"ManagerCreate notifier", [&] { return QelNet_ManagerCreate(nullptr, &out, nullptr); }},
        {"ManagerCreate manager", [&] { return QelNet_ManagerCreate(n, nullptr, nullptr); }},
        {"ManagerPopulate", [&] { return QelNet_ManagerPopulate(nullptr, nullptr); }},
        {"ManagerDelete", [&] { return QelNet_ManagerDelete(nullptr, nullptr); }},
        {"ConnectedPens manager", [&] { return QelNet_ConnectedPens(nullptr, &u32, nullptr); }},
        {"ConnectedPens count", [&] { return QelNet_ConnectedPens(m, nullptr, nullptr); }},
        {"FirstConnectedPen manager", [&] { return QelNet_FirstConnectedPen(nullptr, &out, nullptr); }},
        {"FirstConnectedPen pen", [&] { return QelNet_FirstConnectedPen(m, nullptr, nullptr); }},
        {"PenIdNumber pen", [&] { return QelNet_PenIdNumber(nullptr, &u64, nullptr); }},
        {"PenIdNumber number", [&] { return QelNet_PenIdNumber(pen, nullptr, nullptr); }},
        {"BatteryRemainingCapacity pen", [&] { return QelNet_PenBatteryRemainingCapacity(nullptr, &u8, nullptr); }},
        {"BatteryRemainingCapacity value", [&] { return QelNet_PenBatteryRemainingCapacity(pen, nullptr, nullptr); }},
        {"StrokesMemoryFree pen", [&] { return QelNet_PenStrokesMemoryFree(nullptr, &u32, nullptr); }},
        {"StrokesMemoryFree value", [&] { return QelNet_PenStrokesMemoryFree(pen, nullptr, nullptr); }},
        {"StrokesMemoryUsed pen", [&] { return QelNet_PenStrokesMemoryUsed(nullptr, &u32, nullptr); }},
        {"StrokesMemoryUsed value", [&] { return QelNet_PenStrokesMemoryUsed(pen, nullptr, nullptr); }},
        {"AutoPowerOffDelay pen", [&] { return QelNet_PenAutoPowerOffDelay(nullptr, &u16, nullptr); }},
        {"AutoPowerOffDelay value", [&] { return QelNet_PenAutoPowerOffDelay(pen, nullptr, nullptr); }},
        {"SetAutoPowerOffDelay", [&] { return QelNet_PenSetAutoPowerOffDelay(nullptr, 1, nullptr); }},
        {"ErrorDescription", [&] { return QelNet_ErrorDescription(QEL_E_DEVICE, nullptr, 0, nullptr); }},
        {"DispatchPending dispatched", [&] { return QelNet_DispatchPending(nullptr, &i32); }},
        {"DispatchPending quit", [&] { return QelNet_DispatchPending(&u32, nullptr); }},
        {"WaitMessage", [&] { return QelNet_WaitMessage(0, nullptr); }},
        {"TeardownWindowCreate", [&] { return QelNet_TeardownWindowCreate(nullptr, nullptr); }},
        {"PostTeardown window", [&] { return QelNet_PostTeardown(nullptr, m, n, &i32, nullptr); }},
        {"PostTeardown posted", [&] { return QelNet_PostTeardown(&out, m, n, nullptr, nullptr); }},
        {"TeardownWindowDestroy", [&] { return QelNet_TeardownWindowDestroy(nullptr, nullptr); }},
        {"ReleaseOrphanedTeardowns", [&] { return QelNet_ReleaseOrphanedTeardowns(nullptr); }},
    };
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), QELNET_E_ARGUMENT);
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    EXPECT_EQ(out, nullptr);
}

TEST_F(NativeAbiTest, ErrorDescriptionFollowsTheTwoCallConvention) {
    std::string expected;
    qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_DEVICE), expected);
    ASSERT_FALSE(expected.empty());

    std::uint32_t length = 0;
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, nullptr, 0, &length), QELNET_OK);
    EXPECT_EQ(length, expected.size());
    std::string text(length, '\0');
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, text.data(), length, nullptr), QELNET_OK);
    EXPECT_EQ(text, expected);

    // A short buffer gets what fits and nothing beyond.
    std::string shortText(4, '#');
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, shortText.data(), 3, nullptr), QELNET_OK);
    EXPECT_EQ(shortText, expected.substr(0, 3) + "#");

    ASSERT_EQ(QelSim_FailNext("QEL_ErrorDescription", QEL_E_OTHER, 2), QEL_OK);
    EXPECT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, text.data(), length, &length), QELNET_E_LIBRARY);
}

TEST_F(NativeAbiTest, ModuleEntryRecordedTheInstanceTheWindowClassIsRegisteredFor) {
    Open();
    WNDCLASSA windowClass{};
    EXPECT_NE(GetClassInfoA(GetModuleHandleA("QelcoreNative"), "Tavrex::Qel::EventNotifier", &windowClass), FALSE);
}

TEST_F(NativeAbiTest, MessageLoopDispatchesWhatIsPendingAndReportsQuit) {
    std::int32_t arrived = 1;
    ASSERT_EQ(QelNet_WaitMessage(0, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 0);

    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    ASSERT_EQ(QelNet_WaitMessage(1000, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 1);
    std::uint32_t dispatched = 0;
    std::int32_t quit = 1;
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 2u);
    EXPECT_EQ(quit, 0);

    PostQuitMessage(0);
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 0u);
    EXPECT_EQ(quit, 1);
}

} // namespace
