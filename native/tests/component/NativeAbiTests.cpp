// The C ABI as the .NET assembly uses it: the component, pen values, statuses
// and the forwarding of pen callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "NativeAbiSupport.h"
#include "PenEntryCalls.h"
#include "Win32Api.h"
#include "qel/ErrorDescription.h"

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

INSTANTIATE_TEST_SUITE_P(Handlers, ForwarderResult, ::testing::Values(0, 1, -1), [](const auto& row) {
    return std::string(row.param == 0 ? "Returned" : row.param > 0 ? "ThrewPositive" : "ThrewNegative");
});

TEST_F(NativeAbiTest, WithoutForwardersPenEventsAreHandled) {
    QelNet_SetForwarders(nullptr);
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    EXPECT_EQ(ConnectedPens(), 1u);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(NativeAbiTest, NoConnectedPenGivesNullPen) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 0), QEL_OK);
    Pump();
    void* pen = &pen;
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_FirstConnectedPen(m_component, &pen, &code), QELNET_OK);
    EXPECT_EQ(pen, nullptr);
}

// A component tracking one connected pen, whose number has every byte
// different, and the pen entry of the case, from the list of pen entries.
class PenEntry : public NativeAbiTest, public ::testing::WithParamInterface<pentest::SPenEntry> {
protected:
    static constexpr std::uint64_t kPenNumber = 0xFEDCBA9876543210u;

    void SetUp() override {
        NativeAbiTest::SetUp();
        Open();
        ASSERT_EQ(QelSim_AddPen(kPenNumber, "pen", 3), QEL_OK);
        Pump();
        m_pen = FirstConnectedPen();
        ASSERT_NE(m_pen, nullptr);
    }

    std::int32_t Call(std::int32_t* code) const { return pentest::CallOnce(GetParam(), m_pen, code); }

    // The simulated value of a field, for the key of an indexed entry.
    static std::string ValueOf(const pentest::SField& field, const std::optional<std::uint64_t>& key) {
        return key ? field.m_value + std::to_string(*key) : field.m_value;
    }

    static void SetValue(const std::string& name, std::uint64_t value) {
        ASSERT_EQ(QelSim_SetPenValue(kPenNumber, name.c_str(), value), QEL_OK) << name;
    }

    static std::uint64_t StoredValue(const std::string& name) {
        std::uint64_t stored = 0;
        EXPECT_EQ(QelSim_GetPenValue(kPenNumber, name.c_str(), &stored), QEL_OK) << name;
        return stored;
    }

    // The values tried in a field: both ends of its width and some between.
    static std::vector<std::uint64_t> TestValues(const pentest::SField& field) {
        return {0, 1, 7, 200, field.m_max - 1, field.m_max};
    }

    // What the entry gives or the library holds for a value the other side holds.
    static std::uint64_t Carried(const pentest::SField& field, std::uint64_t value) {
        return field.m_yesNo ? (value != 0 ? 1 : 0) : value;
    }

    // The keys of the entry, or one absent key.
    std::vector<std::optional<std::uint64_t>> Keys() const {
        std::vector<std::optional<std::uint64_t>> keys(GetParam().m_keys.begin(), GetParam().m_keys.end());
        if (keys.empty()) {
            keys.emplace_back();
        }
        return keys;
    }

    // Every other key's value, so that a key read or set in the wrong place shows.
    void SetOtherKeys(const pentest::SField& field, const std::optional<std::uint64_t>& key,
                      std::uint64_t value) const {
        for (const std::optional<std::uint64_t>& other : Keys()) {
            if (other != key) {
                SetValue(ValueOf(field, other), value);
            }
        }
    }

    void* m_pen = nullptr;
};

TEST_P(PenEntry, MakesOneLibraryCallOfTheFunctionItsRowNames) {
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    const std::int32_t functionCallsBefore = QelSim_CallCount(GetParam().m_function);
    ASSERT_GE(functionCallsBefore, 0) << "the library has no " << GetParam().m_function;
    std::int32_t code = 0;
    EXPECT_EQ(Call(&code), QELNET_OK);
    EXPECT_EQ(QelSim_TotalCalls() - callsBefore, 1u);
    EXPECT_EQ(QelSim_CallCount(GetParam().m_function) - functionCallsBefore, 1);
}

// What the simulated library records of a command: the pen value it changes,
// set to m_before first and found at m_after after the call.
struct SCommandEffect {
    std::string_view m_function;
    const char* m_value;
    std::uint64_t m_before;
    std::uint64_t m_after;
};

constexpr SCommandEffect kCommandEffects[] = {
    {"QEL_PenReset", "ResetCount", 0, 1},
    {"QEL_PenSynchronize", "SynchronizeCount", 0, 1},
    {"QEL_PenClearMemory", "ClearMemoryCount", 0, 1},
    {"QEL_DfuDetach", "DfuDetached", 0, 1},
    {"QEL_DfuAbort", "DfuDetached", 1, 0},
};

// Setters whose value the simulated library records under another name than
// the function's, and what it answers for every value but the accepted one.
struct SRecordedElsewhere {
    std::string_view m_function;
    const char* m_value;
    std::int32_t m_refusal;
};

constexpr SRecordedElsewhere kRecordedElsewhere[] = {
    {"QEL_PenSetProductionTestFW", "LastProductionKey", QEL_E_BAD_KEY},
    {"QEL_PenEraseProductionTestFW", "LastProductionKey", QEL_E_BAD_KEY},
};

// The value a getter reads is the one its library function reads, the pen
// value of that function's name (QEL_PenGetFreeStrokesMemory:
// FreeStrokesMemory) with the key after it (LedColor255), or a record's
// fields (BatteryRangeMin, BatteryRangeMax); a setter's is the one its
// function stores. A yes/no comes out as 1 or 0 and goes in as any non-zero.
// A setter of kRecordedElsewhere stores its value under the name given there;
// a command's value is the effect that kCommandEffects gives. The pen's number
// is the one value that is not set by name.
TEST_P(PenEntry, CarriesTheLibrarysValueUnchanged) {
    const pentest::SPenEntry& entry = GetParam();
    const std::string_view function = entry.m_function;
    if (entry.m_command != nullptr) {
        const auto* effect = std::find_if(std::begin(kCommandEffects), std::end(kCommandEffects),
                                          [&](const SCommandEffect& e) { return e.m_function == function; });
        ASSERT_NE(effect, std::end(kCommandEffects)) << "no recorded effect of " << function;
        SetValue(effect->m_value, effect->m_before);
        EXPECT_EQ(entry.m_command(m_pen, nullptr), QELNET_OK);
        EXPECT_EQ(StoredValue(effect->m_value), effect->m_after);
        return;
    }
    const auto* elsewhere = std::find_if(std::begin(kRecordedElsewhere), std::end(kRecordedElsewhere),
                                         [&](const SRecordedElsewhere& e) { return e.m_function == function; });
    if (elsewhere != std::end(kRecordedElsewhere)) {
        ASSERT_NE(entry.m_set, nullptr);
        const std::uint64_t max = entry.m_fields.at(0).m_max;
        for (const std::uint64_t v : {std::uint64_t{0}, std::uint64_t{7}, entry.m_accepted, max - 1, max}) {
            SCOPED_TRACE(v);
            std::int32_t code = 0;
            const bool bAccepted = v == entry.m_accepted;
            EXPECT_EQ(entry.m_set(m_pen, 0, v, &code), bAccepted ? QELNET_OK : QELNET_E_LIBRARY);
            EXPECT_EQ(code, bAccepted ? 0 : elsewhere->m_refusal);
            EXPECT_EQ(StoredValue(elsewhere->m_value), v);
        }
        return;
    }
    if (std::string(entry.m_function) == "QEL_IdToNum") {
        std::uint64_t number = 0;
        ASSERT_NE(entry.m_get, nullptr);
        EXPECT_EQ(entry.m_get(m_pen, 0, &number, nullptr), QELNET_OK);
        EXPECT_EQ(number, kPenNumber);
        return;
    }
    const std::string prefix = entry.m_get != nullptr ? "QEL_PenGet" : "QEL_PenSet";
    ASSERT_EQ(std::string(entry.m_function).rfind(prefix, 0), 0u) << entry.m_function;
    const std::vector<pentest::SField>& fields = entry.m_fields;
    for (const std::optional<std::uint64_t>& key : Keys()) {
        SCOPED_TRACE(key ? "key " + std::to_string(*key) : "no key");
        // Round r gives field i its value r + i, so that fields read in each other's place show.
        for (std::size_t round = 0; round < TestValues(fields[0]).size(); ++round) {
            std::vector<std::uint64_t> put;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const std::vector<std::uint64_t> values = TestValues(fields[i]);
                put.push_back(values[(round + i) % values.size()]);
            }
            SCOPED_TRACE(::testing::PrintToString(put));
            if (entry.m_get != nullptr) {
                std::vector<std::uint64_t> expected;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    SetOtherKeys(fields[i], key, put[i] == 0 ? 1 : 0);
                    SetValue(ValueOf(fields[i], key), put[i]);
                    expected.push_back(Carried(fields[i], StoredValue(ValueOf(fields[i], key))));
                }
                std::vector<std::uint64_t> read(fields.size(), 0xA5A5A5A5A5A5A5A5u);
                EXPECT_EQ(entry.m_get(m_pen, key.value_or(0), read.data(), nullptr), QELNET_OK);
                EXPECT_EQ(read, expected);
            } else {
                ASSERT_EQ(fields.size(), 1u) << "a setter takes one value";
                const std::uint64_t others = put[0] == 0 ? 1 : 0;
                SetOtherKeys(fields[0], key, others);
                EXPECT_EQ(entry.m_set(m_pen, key.value_or(0), put[0], nullptr), QELNET_OK);
                EXPECT_EQ(StoredValue(ValueOf(fields[0], key)), Carried(fields[0], put[0]));
                for (const std::optional<std::uint64_t>& other : Keys()) {
                    if (other != key) {
                        EXPECT_EQ(StoredValue(ValueOf(fields[0], other)), others) << "key " << other.value_or(0);
                    }
                }
            }
        }
    }
}

TEST_P(PenEntry, ReportsTheLibrarysFailureWithItsCode) {
    for (const std::int32_t failure : {QEL_E_DEVICE, QEL_E_NOT_CONNECTED, QEL_E_PEN_REMOVED}) {
        SCOPED_TRACE(failure);
        ASSERT_EQ(QelSim_FailNext(GetParam().m_function, failure, 1), QEL_OK);
        std::int32_t code = 0;
        EXPECT_EQ(Call(&code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, failure);
    }
    // A null code pointer is allowed: only the status comes back.
    ASSERT_EQ(QelSim_FailNext(GetParam().m_function, QEL_E_DEVICE, 1), QEL_OK);
    EXPECT_EQ(Call(nullptr), QELNET_E_LIBRARY);
}

TEST_P(PenEntry, RefusesNullPointersWithoutLibraryCall) {
    const pentest::SPenEntry& entry = GetParam();
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    std::vector<std::uint64_t> values(entry.m_fields.size());
    if (entry.m_get != nullptr) {
        EXPECT_EQ(entry.m_get(nullptr, entry.FirstKey(), values.data(), nullptr), QELNET_E_ARGUMENT);
        EXPECT_EQ(entry.m_get(m_pen, entry.FirstKey(), nullptr, nullptr), QELNET_E_ARGUMENT);
    } else if (entry.m_set != nullptr) {
        EXPECT_EQ(entry.m_set(nullptr, entry.FirstKey(), entry.m_accepted, nullptr), QELNET_E_ARGUMENT);
    } else {
        EXPECT_EQ(entry.m_command(nullptr, nullptr), QELNET_E_ARGUMENT);
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
}

INSTANTIATE_TEST_SUITE_P(EveryPenEntry, PenEntry, ::testing::ValuesIn(pentest::PenEntries()),
                         [](const auto& row) { return std::string(row.param.m_name); });

// What a creation reports: its status and code, and those of releasing what it had made.
struct SCreation {
    std::int32_t m_status = -1;
    std::int32_t m_code = 0;
    std::int32_t m_releaseStatus = -1;
    std::int32_t m_releaseCode = 0;
};

SCreation Create(void*& component) {
    SCreation creation;
    creation.m_status =
        QelNet_Create(&component, nullptr, &creation.m_code, &creation.m_releaseStatus, &creation.m_releaseCode);
    return creation;
}

TEST_F(NativeAbiTest, FailedCreationReleasesWhatItMadeAndLeavesNothingOpen) {
    const SLibraryFault cases[] = {
        {"QEL_Manager", QEL_E_NO_MEMORY},
        {"QEL_RegisterNotification", QEL_E_NOTIFY_FAILED},
        {"QEL_ManagerPopulate", QEL_E_DEVICE},
    };
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_function);
        ASSERT_EQ(QelSim_FailNext(c.m_function, c.m_code, 1), QEL_OK);
        void* component = &component;
        const SCreation creation = Create(component);
        EXPECT_EQ(creation.m_status, QELNET_E_LIBRARY);
        EXPECT_EQ(creation.m_code, c.m_code);
        EXPECT_EQ(creation.m_releaseStatus, QELNET_OK);
        EXPECT_EQ(component, nullptr);
        EXPECT_EQ(QelSim_OpenHandles(), 0u);
        Pump();
        EXPECT_EQ(g_forwarderCalls[kNewPen], 0);
    }
}

TEST_F(NativeAbiTest, CreationWhoseReleaseFailsTooReportsBothFailures) {
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_ManagerPopulate", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_BAD_STATE, 1), QEL_OK);

    const SCreation creation = Create(m_component);

    EXPECT_EQ(creation.m_status, QELNET_E_LIBRARY);
    EXPECT_EQ(creation.m_code, QEL_E_DEVICE);
    EXPECT_EQ(creation.m_releaseStatus, QELNET_E_LIBRARY);
    EXPECT_EQ(creation.m_releaseCode, QEL_E_BAD_STATE);
    EXPECT_EQ(m_component, nullptr);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 0u);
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

TEST_F(NativeAbiTest, CreationWhoseWindowIsRefusedReportsTheWindowsErrorAndCallsNoLibrary) {
    if (WindowsComeFromATableSharedWithEveryProcess()) {
        GTEST_SKIP() << "no window can be refused to this process alone here";
    }
    const CWindowsExhausted exhausted;
    ASSERT_NE(exhausted.Error(), 0u) << "the system gave every window asked for";
    const SCreation creation = Create(m_component);
    EXPECT_EQ(creation.m_status, QELNET_E_WIN32);
    EXPECT_EQ(static_cast<DWORD>(creation.m_code), exhausted.Error());
    EXPECT_EQ(creation.m_releaseStatus, QELNET_OK);
    EXPECT_EQ(m_component, nullptr);
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

TEST_F(NativeAbiTest, NoMemoryIsReportedAndOpensNothing) {
    if (!nettest::kAllocationFailuresReachModules) {
        GTEST_SKIP() << "the component's module allocates through its own runtime";
    }
    nettest::FailNextAllocation();
    EXPECT_EQ(Create(m_component).m_status, QELNET_E_NO_MEMORY);
    EXPECT_EQ(m_component, nullptr);
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

TEST_F(NativeAbiTest, FailingReleaseReportsAndReleasesEverything) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

// The pen entries' null pointers: PenEntry.RefusesNullPointersWithoutLibraryCall.
TEST_F(NativeAbiTest, NullPointersAreRefusedWithoutLibraryCall) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    void* c = m_component;
    void* p = FirstConnectedPen();
    ASSERT_NE(p, nullptr);
    void* out = nullptr;
    QelNetBool yesNo = QELNET_FALSE;
    std::uint32_t u32 = 0;
    char text[4] = {};
    const std::uint8_t bytes[1] = {};
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> calls{
        {"Create", [&] { return QelNet_Create(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"CreateObserved", [&] { return QelNet_CreateObserved(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"TrackedPens component", [&] { return QelNet_TrackedPens(nullptr, &u32, nullptr); }},
        {"TrackedPens count", [&] { return QelNet_TrackedPens(c, nullptr, nullptr); }},
        {"TrackedPen component", [&] { return QelNet_TrackedPen(nullptr, 0, &out, nullptr); }},
        {"TrackedPen pen", [&] { return QelNet_TrackedPen(c, 0, nullptr, nullptr); }},
        {"IsPenConnected pen", [&] { return QelNet_IsPenConnected(nullptr, &yesNo, nullptr); }},
        {"IsPenConnected value", [&] { return QelNet_IsPenConnected(p, nullptr, nullptr); }},
        {"GetPenName pen", [&] { return QelNet_GetPenName(nullptr, text, sizeof text, &u32); }},
        {"GetPenName buffer and length", [&] { return QelNet_GetPenName(p, nullptr, 0, nullptr); }},
        {"PenWrite pen", [&] { return QelNet_PenWrite(nullptr, bytes, sizeof bytes, 1, nullptr); }},
        {"PenWrite data", [&] { return QelNet_PenWrite(p, nullptr, 1, 1, nullptr); }},
        {"ConnectedPens component", [&] { return QelNet_ConnectedPens(nullptr, &u32, nullptr); }},
        {"ConnectedPens count", [&] { return QelNet_ConnectedPens(c, nullptr, nullptr); }},
        {"FirstConnectedPen component", [&] { return QelNet_FirstConnectedPen(nullptr, &out, nullptr); }},
        {"FirstConnectedPen pen", [&] { return QelNet_FirstConnectedPen(c, nullptr, nullptr); }},
        {"ErrorDescription", [&] { return QelNet_ErrorDescription(QEL_E_DEVICE, nullptr, 0, nullptr); }},
        {"DispatchPending dispatched", [&] { return QelNet_DispatchPending(nullptr, &yesNo); }},
        {"DispatchPending quit", [&] { return QelNet_DispatchPending(&u32, nullptr); }},
        {"WaitMessage", [&] { return QelNet_WaitMessage(0, nullptr); }},
        {"GetAndDispatchOne dispatched", [&] { return QelNet_GetAndDispatchOne(nullptr, &yesNo); }},
        {"GetAndDispatchOne quit", [&] { return QelNet_GetAndDispatchOne(&u32, nullptr); }},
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
    QelNetBool arrived = 1;
    ASSERT_EQ(QelNet_WaitMessage(0, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 0);

    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    ASSERT_NE(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    ASSERT_EQ(QelNet_WaitMessage(1000, &arrived), QELNET_OK);
    EXPECT_EQ(arrived, 1);
    std::uint32_t dispatched = 0;
    QelNetBool quit = 1;
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 2u);
    EXPECT_EQ(quit, 0);

    PostQuitMessage(0);
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    EXPECT_EQ(dispatched, 0u);
    EXPECT_EQ(quit, 1);
}

} // namespace
