// The C ABI as the .NET assembly uses it: the component, pen values, statuses
// and the forwarding of pen callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "NativeAbiSupport.h"
#include "Win32Api.h"
#include "qel/ErrorDescription.h"

using namespace abitest;

namespace {

// The parameter is what all three process forwarders return: 0 for a handler that returned, 1 or
// -1 for one that threw.
class ForwarderResult : public NativeAbiTest, public ::testing::WithParamInterface<std::int32_t> {};

// A forwarder reporting a thrown handler ends only that event's handling: the
// new pen stays tracked and the pen's later events still arrive.
TEST_P(ForwarderResult, NeitherUntracksThePenNorEndsItsEvents) {
    // Set before Open, so that even the first event meets this result.
    g_forwarderResults = {GetParam(), GetParam(), GetParam()};
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 1u);

    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 0u);
    // The return of the first pen and the arrival of the second share one Pump, so a failing
    // result for one event must not stop the next one in the same run.
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 2u);
    // The counts stand for new, disconnected and reconnected pens. Both pens are announced once,
    // but only 0x11 goes and comes back, which makes 2, 1, 1.
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{2, 1, 1}));
}

// GoogleTest takes only letters, digits and underscores in a test name, so -1 could not serve as
// its own suffix.
INSTANTIATE_TEST_SUITE_P(Handlers, ForwarderResult, ::testing::Values(0, 1, -1), [](const auto& info) {
    return std::string(info.param == 0 ? "Returned" : info.param > 0 ? "ThrewPositive" : "ThrewNegative");
});

TEST_F(NativeAbiTest, WithoutForwardersPenEventsAreHandled) {
    // Null takes away the forwarders that the fixture put in place.
    QelNet_SetForwarders(nullptr);
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    // All three changes are made before this single Pump. The pen must end up connected, so a
    // disconnection handled without the reconnection after it would show as a count of 0.
    Pump();
    EXPECT_EQ(ConnectedPens(), 1u);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{0, 0, 0}));
}

// The values lie at or near the top of their types, where a wrong width or sign would show: a
// battery of 255 read as a signed byte would be -1, and 0xfffffffe read as a signed 32-bit number
// would be -2.
TEST_F(NativeAbiTest, PenValuesCrossUnchanged) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x00000000000000ffu, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "BatteryRemainingCapacity", 255), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "FreeStrokesMemory", 0xfffffffeu), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "UsedStrokesMemory", 7), QEL_OK);
    ASSERT_EQ(QelSim_SetPenValue(0xff, "AutoPowerOffDelay", 65534), QEL_OK);
    // The component learns of the pen only here, so the values are already set when it is first
    // seen.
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

    // 65535 is the greatest 16-bit value. The simulator returns it as 64 bits, so a sign extension
    // on the way would come back as a far greater number.
    EXPECT_EQ(QelNet_PenSetAutoPowerOffDelay(pen, 65535, &code), QELNET_OK);
    std::uint64_t stored = 0;
    ASSERT_EQ(QelSim_GetPenValue(0xff, "AutoPowerOffDelay", &stored), QEL_OK);
    EXPECT_EQ(stored, 65535u);
}

TEST_F(NativeAbiTest, NoConnectedPenGivesNullPen) {
    Open();
    // The last argument, 0, adds the pen without a connection: it is announced but must not count
    // as connected.
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 0), QEL_OK);
    Pump();
    // Starts as a non-null pointer, so that the null expected below must have been written by the
    // call. Finding no pen is a success, not an error.
    void* pen = &pen;
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_FirstConnectedPen(m_component, &pen, &code), QELNET_OK);
    EXPECT_EQ(pen, nullptr);
}

// Each pen entry's library failure, by the library function that fails.
struct SLibraryFailure {
    // Also the name under which the simulator is told to fail, so it must match the library
    // function that m_call reaches.
    const char* m_function;
    // Takes the code pointer as an argument, so that the same call can run once with a code and
    // once with null.
    std::function<std::int32_t(void* pen, std::int32_t* code)> m_call;
};

TEST_F(NativeAbiTest, LibraryFailuresReportTheirCode) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    // Targets for the getters below, which hold them by reference; they must outlive the list.
    // Their contents are not checked, only the statuses are.
    std::uint64_t number = 0;
    std::uint8_t byteValue = 0;
    std::uint32_t wordValue = 0;
    std::uint16_t shortValue = 0;
    const std::vector<SLibraryFailure> failures{
        {"QEL_IdToNum", [&](void* p, std::int32_t* c) { return QelNet_PenIdNumber(p, &number, c); }},
        {"QEL_PenGetBatteryRemainingCapacity",
         [&](void* p, std::int32_t* c) { return QelNet_PenBatteryRemainingCapacity(p, &byteValue, c); }},
        {"QEL_PenGetFreeStrokesMemory",
         [&](void* p, std::int32_t* c) { return QelNet_PenStrokesMemoryFree(p, &wordValue, c); }},
        {"QEL_PenGetUsedStrokesMemory",
         [&](void* p, std::int32_t* c) { return QelNet_PenStrokesMemoryUsed(p, &wordValue, c); }},
        {"QEL_PenGetAutoPowerOffDelay",
         [&](void* p, std::int32_t* c) { return QelNet_PenAutoPowerOffDelay(p, &shortValue, c); }},
        {"QEL_PenSetAutoPowerOffDelay", [](void* p, std::int32_t* c) { return QelNet_PenSetAutoPowerOffDelay(p, 5, c); }},
    };
    for (const SLibraryFailure& failure : failures) {
        SCOPED_TRACE(failure.m_function);
        // Arms a single failure. The call below uses it up, which is why the loop arms another
        // before the second call.
        ASSERT_EQ(QelSim_FailNext(failure.m_function, QEL_E_DEVICE, 1), QEL_OK);
        std::int32_t code = 0;
        // A failure is told in two parts: the status says that the library refused, and the code
        // carries the library's own error unchanged.
        EXPECT_EQ(failure.m_call(pen, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, QEL_E_DEVICE);
        // A null code pointer is allowed: only the status comes back.
        ASSERT_EQ(QelSim_FailNext(failure.m_function, QEL_E_NOT_CONNECTED, 1), QEL_OK);
        EXPECT_EQ(failure.m_call(pen, nullptr), QELNET_E_LIBRARY);
    }
}

// What a creation reports: its status and code, and those of releasing what it had made.
struct SCreation {
    std::int32_t m_status = -1;
    std::int32_t m_code = 0;
    // Starts at -1, so that a creation which never writes it is not mistaken for one whose release
    // went well.
    std::int32_t m_releaseStatus = -1;
    std::int32_t m_releaseCode = 0;
};

// The component is passed by reference, so that a caller can preset it and then see what the
// creation left there.
SCreation Create(void*& component) {
    SCreation creation;
    creation.m_status = QelNet_Create(&component, &creation.m_code, &creation.m_releaseStatus, &creation.m_releaseCode);
    return creation;
}

// Each case makes one library call of the creation fail. Whatever was opened before that call must
// be closed again, and the handle count is checked per case, so a leak is traced to its function.
TEST_F(NativeAbiTest, FailedCreationReleasesWhatItMadeAndLeavesNothingOpen) {
    const SLibraryFault cases[] = {
        {"QEL_Manager", QEL_E_NO_MEMORY},
        {"QEL_RegisterNotification", QEL_E_NOTIFY_FAILED},
        {"QEL_ManagerPopulate", QEL_E_DEVICE},
    };
    // The pen is there before any creation, so a component that wrongly survived would have
    // something to announce.
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_function);
        ASSERT_EQ(QelSim_FailNext(c.m_function, c.m_code, 1), QEL_OK);
        // Preset to a non-null address: a failed creation has to overwrite it with null, not
        // merely leave it alone.
        void* component = &component;
        const SCreation creation = Create(component);
        EXPECT_EQ(creation.m_status, QELNET_E_LIBRARY);
        EXPECT_EQ(creation.m_code, c.m_code);
        EXPECT_EQ(creation.m_releaseStatus, QELNET_OK);
        EXPECT_EQ(component, nullptr);
        EXPECT_EQ(QelSim_OpenHandles(), 0u);
        // Runs whatever the failed creation may have left in the queue; no new pen may be reported
        // from it.
        Pump();
        EXPECT_EQ(g_forwarderCalls[kNewPen], 0);
    }
}

// Two failures in one call: populating the manager fails first, and closing a handle during the
// clean-up that follows fails as well. Each must come back in its own pair of status and code,
// without the second hiding the first.
TEST_F(NativeAbiTest, CreationWhoseReleaseFailsTooReportsBothFailures) {
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_ManagerPopulate", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_BAD_STATE, 1), QEL_OK);

    const SCreation creation = Create(m_component);

    EXPECT_EQ(creation.m_status, QELNET_E_LIBRARY);
    EXPECT_EQ(creation.m_code, QEL_E_DEVICE);
    EXPECT_EQ(creation.m_releaseStatus, QELNET_E_LIBRARY);
    EXPECT_EQ(creation.m_releaseCode, QEL_E_BAD_STATE);
    // The caller gets no component even when its release failed, so there is nothing it could
    // release again.
    EXPECT_EQ(m_component, nullptr);
    // Counts manager handles only: the failed close must not leave the manager open.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 0u);
}

// Windows of this thread, made until the system refuses one more, so that
// the next window anyone asks for is refused too; all destroyed at the end.
class CWindowsExhausted {
public:
    // Creates windows until one is refused and keeps the error of that refusal. If none is refused
    // within the bound, the error stays 0, and the test that uses this has to check for that.
    CWindowsExhausted() {
        WNDCLASSA windowClass{};
        // The filler windows need no behaviour of their own, so the system's default procedure
        // serves them.
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass); // already there from an earlier test: the same class
        // Equals 262,144. It only makes sure that the loop ends on a system that never refuses a
        // window.
        constexpr std::size_t kBeyondAnyLimit = std::size_t{1} << 18;
        while (m_windows.size() < kBeyondAnyLimit) {
            // A popup without an owner, without a size and without the visible style, so nothing
            // appears on the screen.
            const HWND hWnd = CreateWindowExA(0, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                              GetModuleHandleA(nullptr), nullptr);
            if (hWnd == nullptr) {
                // Read at once, before another Windows call can replace the thread's last error.
                m_error = GetLastError();
                break;
            }
            m_windows.push_back(hWnd);
        }
    }
    // Windows lets only the creating thread destroy a window, so the object must be destroyed on
    // the thread that made it.
    ~CWindowsExhausted() {
        for (const HWND hWnd : m_windows) {
            DestroyWindow(hWnd);
        }
    }
    // A copy would destroy the same windows a second time.
    CWindowsExhausted(const CWindowsExhausted&) = delete;
    CWindowsExhausted& operator=(const CWindowsExhausted&) = delete;

    // The refusal's error, 0 while no window was refused.
    DWORD Error() const { return m_error; }

private:
    // The class is never unregistered, so a later object in the same process finds it still there.
    static constexpr const char* kClassName = "QelNetTests::Filler";
    std::vector<HWND> m_windows;
    DWORD m_error = 0;
};

TEST_F(NativeAbiTest, CreationWhoseWindowIsRefusedReportsTheWindowsErrorAndCallsNoLibrary) {
    // Lives until the end of the test body, so the creation below runs while no window is to be
    // had. The windows are given back before the fixture's TearDown.
    const CWindowsExhausted exhausted;
    // Without a refusal the creation would succeed and the checks below would mean nothing.
    ASSERT_NE(exhausted.Error(), 0u) << "the system gave every window asked for";
    const SCreation creation = Create(m_component);
    EXPECT_EQ(creation.m_status, QELNET_E_WIN32);
    // With this status the code is a Windows error, not a library one. It is cast because the ABI
    // passes it as a signed number while Windows uses an unsigned DWORD.
    EXPECT_EQ(static_cast<DWORD>(creation.m_code), exhausted.Error());
    EXPECT_EQ(creation.m_releaseStatus, QELNET_OK);
    EXPECT_EQ(m_component, nullptr);
    // Creation must obtain its window before its first library call; a count above 0 means that
    // this order has changed.
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

TEST_F(NativeAbiTest, NoMemoryIsReportedAndOpensNothing) {
    // The failure can be planted only where the tests and the component share an allocator;
    // elsewhere the creation would simply succeed.
    if (!nettest::kAllocationFailuresReachModules) {
        GTEST_SKIP() << "the component's module allocates through its own runtime";
    }
    // Comes directly before the creation, since any allocation in between would use up the
    // failure.
    nettest::FailNextAllocation();
    EXPECT_EQ(Create(m_component).m_status, QELNET_E_NO_MEMORY);
    EXPECT_EQ(m_component, nullptr);
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

// One close fails while two pens are tracked. The release must go on to the remaining handles, yet
// still report that failure at the end.
TEST_F(NativeAbiTest, FailingReleaseReportsAndReleasesEverything) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    std::int32_t code = 0;
    // The member is emptied before the call, so that the component cannot be released a second
    // time through it, although this release reports a failure.
    EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(NativeAbiTest, NullPointersAreRefusedWithoutLibraryCall) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    // A real pen is needed, so that the calls with a null value pointer fail for that pointer and
    // not for the pen.
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    void* c = m_component;
    void* out = nullptr;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    // Where an entry takes several required pointers, each row leaves out one and supplies the
    // others, so a refusal points to that one check. The code pointer is null throughout, because
    // it is optional. ErrorDescription is the exception: it accepts a missing buffer or a missing
    // length, so only leaving out both is refused.
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> calls{
        {"Create", [&] { return QelNet_Create(nullptr, nullptr, nullptr, nullptr); }},
        {"ConnectedPens component", [&] { return QelNet_ConnectedPens(nullptr, &u32, nullptr); }},
        {"ConnectedPens count", [&] { return QelNet_ConnectedPens(c, nullptr, nullptr); }},
        {"FirstConnectedPen component", [&] { return QelNet_FirstConnectedPen(nullptr, &out, nullptr); }},
        {"FirstConnectedPen pen", [&] { return QelNet_FirstConnectedPen(c, nullptr, nullptr); }},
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
    };
    // Taken after the pen was found, since the set-up itself calls the library.
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), QELNET_E_ARGUMENT);
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    // The refused calls must not hand out a pen either.
    EXPECT_EQ(out, nullptr);
}

TEST_F(NativeAbiTest, ErrorDescriptionFollowsTheTwoCallConvention) {
    std::string expected;
    // The expected text comes from the C++ function, so the test does not depend on the wording of
    // the library.
    qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_DEVICE), expected);
    ASSERT_FALSE(expected.empty());

    std::uint32_t length = 0;
    // First call: without a buffer it only reports the length. That length has no terminator in
    // it, as it equals the size of the string.
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, nullptr, 0, &length), QELNET_OK);
    EXPECT_EQ(length, expected.size());
    std::string text(length, '\0');
    // Second call: a buffer of exactly that length suffices, and the length pointer may now be
    // null.
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, text.data(), length, nullptr), QELNET_OK);
    EXPECT_EQ(text, expected);

    // A short buffer gets what fits and nothing beyond.
    std::string shortText(4, '#');
    // The buffer has four characters but is declared as three. The fourth must keep its '#', which
    // also shows that no terminator is written after the cut text.
    ASSERT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, shortText.data(), 3, nullptr), QELNET_OK);
    EXPECT_EQ(shortText, expected.substr(0, 3) + "#");

    ASSERT_EQ(QelSim_FailNext("QEL_ErrorDescription", QEL_E_OTHER, 2), QEL_OK);
    EXPECT_EQ(QelNet_ErrorDescription(QEL_E_DEVICE, text.data(), length, &length), QELNET_E_LIBRARY);
}

TEST_F(NativeAbiTest, ModuleEntryRecordedTheInstanceTheWindowClassIsRegisteredFor) {
    Open();
    WNDCLASSA windowClass{};
    // A window class belongs to the instance it was registered for, so the lookup uses the
    // module's handle and not that of the test program. Open comes first, because the component it
    // makes needs the class.
    EXPECT_NE(GetClassInfoA(GetModuleHandleA("QelcoreNative"), "Tavrex::Qel::EventNotifier", &windowClass), FALSE);
}

TEST_F(NativeAbiTest, MessageLoopDispatchesWhatIsPendingAndReportsQuit) {
    // Preset to 1, so the 0 below must have been written. A wait that runs out is reported as a
    // success with nothing arrived.
    std::int32_t arrived = 1;
    ASSERT_EQ(QelNet_WaitMessage(0, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 0);

    // Without a window the message goes to the queue of the calling thread. It has no window
    // procedure to run, but it still counts as dispatched.
    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    // The wait only reports that something is there. It removes nothing, as both messages are
    // still counted by the dispatch that follows.
    ASSERT_EQ(QelNet_WaitMessage(1000, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 1);
    std::uint32_t dispatched = 0;
    std::int32_t quit = 1;
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 2u);
    EXPECT_EQ(quit, 0);

    // The quit request is told through its own flag and not counted as a dispatched message: the
    // count drops from 2 to 0 while quit turns from 0 to 1.
    PostQuitMessage(0);
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 0u);
    EXPECT_EQ(quit, 1);
}

} // namespace
