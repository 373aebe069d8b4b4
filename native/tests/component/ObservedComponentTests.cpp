// Components whose pen events say which pen: the pen event forwarder with
// each component's context, and the list of every tracked pen.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "NativeAbiSupport.h"
#include "qel/CException.h"

using namespace abitest;

namespace {

// One call of the pen event forwarder as the test forwarder recorded it,
// with a copy of the bytes of raw data and the buffers open during the call.
struct SPenEventCall {
    void* m_context;
    void* m_pen;
    std::int32_t m_kind;
    std::uint32_t m_param1 = 0;
    std::uint32_t m_param2 = 0;
    std::vector<std::uint8_t> m_data{};
    std::uint32_t m_openBuffers = 0;
    void* m_penContext = nullptr;

    bool operator==(const SPenEventCall& other) const = default;
};

inline std::vector<SPenEventCall> g_penEvents;
inline std::int32_t g_penEventResult = 0;
// A component that the forwarder releases when it is told of an event of this kind.
inline void* g_releasedBy = nullptr;
inline std::int32_t g_releaseOnKind = 0;

std::int32_t QELNET_CALL RecordingPenEvent(void* context, void* pen, void* penContext,
                                           const QelNetPenEventData* event) {
    SPenEventCall call{context, pen, event->kind, event->param1, event->param2};
    call.m_penContext = penContext;
    if (event->data != nullptr) {
        call.m_data.assign(event->data, event->data + event->size);
    } else {
        EXPECT_EQ(event->size, 0u);
    }
    call.m_openBuffers = QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER);
    g_penEvents.push_back(call);
    if (event->kind == g_releaseOnKind && g_releasedBy != nullptr) {
        EXPECT_EQ(QelNet_Release(std::exchange(g_releasedBy, nullptr), nullptr), QELNET_OK);
    }
    return g_penEventResult;
}

// Raw data, a write acknowledgement and an error, each for pen 0x11.
void SendDataAckAndError() {
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(QelSim_SendRawData(0x11, bytes, sizeof bytes, 1), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_PenEvent(0x11, QEL_EVENT_WRITE_AK, 7, 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_PenError(0x11, QEL_E_DEVICE), QEL_OK);
    Pump();
}

// The counting process forwarders and the recording pen event forwarder in
// place; every observed component made is released before the leak check.
class ObservedComponentTest : public NativeAbiTest {
protected:
    void SetUp() override {
        NativeAbiTest::SetUp();
        g_penEvents.clear();
        g_penEventResult = 0;
        g_releasedBy = nullptr;
        g_releaseOnKind = 0;
        ASSERT_EQ(QelNet_SetPenEventForwarder(&RecordingPenEvent), QELNET_OK);
    }

    void TearDown() override {
        for (void* component : m_observed) {
            EXPECT_EQ(QelNet_Release(component, nullptr), QELNET_OK);
        }
        QelNet_SetPenEventForwarder(nullptr);
        NativeAbiTest::TearDown();
    }

    void* OpenObserved(void* context) {
        void* component = nullptr;
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_CreateObserved(&component, context, &code, nullptr, nullptr), QELNET_OK) << code;
        m_observed.push_back(component);
        return component;
    }

    static std::vector<void*> TrackedPens(void* component) {
        std::uint32_t count = 0;
        EXPECT_EQ(QelNet_TrackedPens(component, &count, nullptr), QELNET_OK);
        std::vector<void*> pens(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(QelNet_TrackedPen(component, i, &pens[i], nullptr), QELNET_OK);
        }
        return pens;
    }

    static std::uint64_t IdOf(void* pen) {
        std::uint64_t number = 0;
        EXPECT_EQ(QelNet_PenIdNumber(pen, &number, nullptr), QELNET_OK);
        return number;
    }

    static bool IsConnected(void* pen) {
        QelNetBool connected = 0xA5;
        EXPECT_EQ(QelNet_IsPenConnected(pen, &connected, nullptr), QELNET_OK);
        EXPECT_TRUE(connected == QELNET_FALSE || connected == QELNET_TRUE) << int{connected};
        return connected == QELNET_TRUE;
    }

    std::vector<void*> m_observed;
};

TEST_F(ObservedComponentTest, EventsNameThePenTheyConcernAndReachNoProcessForwarder) {
    int context = 0;
    void* component = OpenObserved(&context);
    ASSERT_EQ(QelSim_AddPen(0x11, "first", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "second", 3), QEL_OK);
    Pump();
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(IdOf(pens[0]), 0x11u);
    EXPECT_EQ(IdOf(pens[1]), 0x22u);

    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_ReconnectPen(0x22, 2), QEL_OK);
    Pump();

    const std::vector<SPenEventCall> expected{{&context, pens[0], QELNET_PEN_ADDED},
                                              {&context, pens[1], QELNET_PEN_ADDED},
                                              {&context, pens[1], QELNET_PEN_DISCONNECTED},
                                              {&context, pens[1], QELNET_PEN_RECONNECTED}};
    EXPECT_EQ(g_penEvents, expected);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(ObservedComponentTest, EachComponentIsToldWithItsOwnContextOfItsOwnPen) {
    int first = 0;
    int second = 0;
    void* firstComponent = OpenObserved(&first);
    void* secondComponent = OpenObserved(&second);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    const std::vector<void*> firstPens = TrackedPens(firstComponent);
    const std::vector<void*> secondPens = TrackedPens(secondComponent);
    ASSERT_EQ(firstPens.size(), 1u);
    ASSERT_EQ(secondPens.size(), 1u);
    EXPECT_NE(firstPens[0], secondPens[0]);

    const std::vector<SPenEventCall> expected{{&first, firstPens[0], QELNET_PEN_ADDED},
                                              {&second, secondPens[0], QELNET_PEN_ADDED}};
    EXPECT_EQ(g_penEvents, expected);
}

// The value set on one pen comes back with each later event of that pen,
// its removal included, and with no other pen's; setting it asks nothing of
// the library, and null sets none again.
TEST_F(ObservedComponentTest, APenContextComesBackWithEveryLaterEventOfItsPenOnly) {
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "first", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "second", 3), QEL_OK);
    Pump();
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 2u);
    int penContext = 0;
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    ASSERT_EQ(QelNet_SetPenContext(pens[0], &penContext, nullptr), QELNET_OK);
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    g_penEvents.clear();

    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);
    SendDataAckAndError();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(QelNet_SetPenContext(pens[0], nullptr, nullptr), QELNET_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelNet_SetPenContext(pens[0], &penContext, nullptr), QELNET_OK);
    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    Pump();

    std::vector<std::pair<std::int32_t, void*>> told;
    for (const SPenEventCall& call : g_penEvents) {
        told.emplace_back(call.m_kind, call.m_penContext);
    }
    const std::vector<std::pair<std::int32_t, void*>> expected{
        {QELNET_PEN_DISCONNECTED, nullptr}, {QELNET_PEN_RAW_DATA, &penContext},     {QELNET_PEN_WRITE_ACK, &penContext},
        {QELNET_PEN_ERROR, &penContext},    {QELNET_PEN_DISCONNECTED, &penContext}, {QELNET_PEN_RECONNECTED, nullptr},
        {QELNET_PEN_REMOVED, &penContext}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(QelNet_SetPenContext(nullptr, &penContext, nullptr), QELNET_E_ARGUMENT);
}

// Beside it, a component of QelNet_Create still calls the process forwarders only.
TEST_F(ObservedComponentTest, PlainComponentTellsThePenEventForwarderNothing) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    SendDataAckAndError();
    EXPECT_TRUE(g_penEvents.empty());
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{1, 1, 0}));
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
}

class ObservedForwarderResult : public ObservedComponentTest, public ::testing::WithParamInterface<std::int32_t> {};

// A forwarder reporting a thrown handler ends only that event's handling.
TEST_P(ObservedForwarderResult, NeitherUntracksThePenNorEndsItsEvents) {
    g_penEventResult = GetParam();
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(TrackedPens(component).size(), 1u);
    EXPECT_FALSE(IsConnected(TrackedPens(component)[0]));
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    EXPECT_TRUE(IsConnected(TrackedPens(component)[0]));
    SendDataAckAndError();
    EXPECT_EQ(g_penEvents.size(), 6u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
}

INSTANTIATE_TEST_SUITE_P(Handlers, ObservedForwarderResult, ::testing::Values(0, 1, -1), [](const auto& row) {
    return std::string(row.param == 0 ? "Returned" : row.param > 0 ? "ThrewPositive" : "ThrewNegative");
});

class ReleaseFromTheHandler : public ObservedComponentTest, public ::testing::WithParamInterface<std::int32_t> {};

// The handler's release takes the manager and its pens with it, under the
// call that told it: nothing of them is touched afterwards.
TEST_P(ReleaseFromTheHandler, ReleasesEverythingAndTouchesNothingAfterwards) {
    g_releaseOnKind = GetParam();
    void* component = nullptr;
    ASSERT_EQ(QelNet_CreateObserved(&component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
    g_releasedBy = component;
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    SendDataAckAndError();
    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    Pump();

    EXPECT_EQ(g_releasedBy, nullptr);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    ASSERT_FALSE(g_penEvents.empty());
    EXPECT_EQ(g_penEvents.back().m_kind, GetParam());
}

std::string KindName(std::int32_t kind) {
    switch (kind) {
    case QELNET_PEN_ADDED:
        return "Added";
    case QELNET_PEN_DISCONNECTED:
        return "Disconnected";
    case QELNET_PEN_RECONNECTED:
        return "Reconnected";
    case QELNET_PEN_RAW_DATA:
        return "RawData";
    case QELNET_PEN_WRITE_ACK:
        return "WriteAck";
    case QELNET_PEN_REMOVED:
        return "Removed";
    default:
        return "Error";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReleaseFromTheHandler,
                         ::testing::Values(QELNET_PEN_ADDED, QELNET_PEN_DISCONNECTED, QELNET_PEN_RECONNECTED,
                                           QELNET_PEN_RAW_DATA, QELNET_PEN_WRITE_ACK, QELNET_PEN_ERROR,
                                           QELNET_PEN_REMOVED),
                         [](const auto& row) { return KindName(row.param); });

TEST_F(ObservedComponentTest, WithoutPenEventForwarderPensAreTracked) {
    QelNet_SetPenEventForwarder(nullptr);
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_EQ(TrackedPens(component).size(), 1u);
    EXPECT_TRUE(g_penEvents.empty());
}

// Disconnected and removed pens stay in the list, in announcement order.
TEST_F(ObservedComponentTest, TrackedPensAreEveryAnnouncedPenWithTheirConnectionAskingNoLibrary) {
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 0), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x33, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x33), QEL_OK);
    Pump();

    const std::uint32_t callsBefore = QelSim_TotalCalls();
    const std::vector<void*> pens = TrackedPens(component);
    std::vector<bool> connected;
    for (void* pen : pens) {
        connected.push_back(IsConnected(pen));
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(connected, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(IdOf(pens[0]), 0x11u);
    EXPECT_EQ(IdOf(pens[1]), 0x22u);

    void* pen = &pen;
    EXPECT_EQ(QelNet_TrackedPen(component, 3, &pen, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(pen, &pen);
}

TEST_F(ObservedComponentTest, PenNameFollowsTheTwoCallConventionAskingNoLibrary) {
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11,
                            "Pen \xC3\xA9"
                            "crit",
                            3),
              QEL_OK);
    Pump();
    ASSERT_EQ(TrackedPens(component).size(), 1u);
    void* pen = TrackedPens(component)[0];
    const std::string expected = "Pen \xC3\xA9"
                                 "crit";

    const std::uint32_t callsBefore = QelSim_TotalCalls();
    std::uint32_t length = 0;
    ASSERT_EQ(QelNet_GetPenName(pen, nullptr, 0, &length), QELNET_OK);
    EXPECT_EQ(length, expected.size());
    std::string name(length, '\0');
    ASSERT_EQ(QelNet_GetPenName(pen, name.data(), length, nullptr), QELNET_OK);
    EXPECT_EQ(name, expected);
    std::string shortName(4, '#');
    ASSERT_EQ(QelNet_GetPenName(pen, shortName.data(), 3, &length), QELNET_OK);
    EXPECT_EQ(shortName, expected.substr(0, 3) + "#");
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
}

TEST_F(ObservedComponentTest, FailedCreationReleasesWhatItMadeAndTellsNothing) {
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_ManagerPopulate", QEL_E_DEVICE, 1), QEL_OK);
    void* component = &component;
    std::int32_t code = 0;
    std::int32_t releaseStatus = -1;
    EXPECT_EQ(QelNet_CreateObserved(&component, nullptr, &code, &releaseStatus, nullptr), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(releaseStatus, QELNET_OK);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    Pump();
    EXPECT_TRUE(g_penEvents.empty());
}

// Each data event names its pen and carries what the library's event said;
// raw data's buffer is still open while the forwarder runs, and closed after.
TEST_F(ObservedComponentTest, DataEventsNameTheirPenWithTheirValues) {
    int context = 0;
    void* component = OpenObserved(&context);
    ASSERT_EQ(QelSim_AddPen(0x11, "first", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "second", 3), QEL_OK);
    Pump();
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 2u);
    g_penEvents.clear();

    const std::uint8_t bytes[] = {0, 1, 0xFE, 0xFF, 7};
    ASSERT_EQ(QelSim_SendRawData(0x22, bytes, sizeof bytes, 2), QEL_OK);
    Pump(); // one buffer at a time, so that the count shows the event's own
    ASSERT_EQ(QelSim_SendRawData(0x11, nullptr, 0, 0), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_PenEvent(0x22, QEL_EVENT_WRITE_AK, 0xFFFFFFFFu, 12), QEL_OK);
    ASSERT_EQ(QelSim_PenError(0x11, QEL_E_NOT_CONNECTED), QEL_OK);
    Pump();

    const std::vector<SPenEventCall> expected{
        {&context, pens[1], QELNET_PEN_RAW_DATA, 0, 1, {0, 1, 0xFE, 0xFF, 7}, 1},
        {&context, pens[0], QELNET_PEN_RAW_DATA, 0, 0, {}, 1},
        {&context, pens[1], QELNET_PEN_WRITE_ACK, 0xFFFFFFFFu, 12, {}, 0},
        {&context, pens[0], QELNET_PEN_ERROR, static_cast<std::uint32_t>(QEL_E_NOT_CONNECTED), 0, {}, 0}};
    EXPECT_EQ(g_penEvents, expected);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
}

// A buffer whose record cannot be had is still closed, and no forwarder hears of it.
TEST_F(ObservedComponentTest, RawDataWithoutARecordIsClosedAndToldToNoOne) {
    OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    g_penEvents.clear();
    const std::uint8_t bytes[] = {1};
    for (const bool bRefused : {true, false}) {
        SCOPED_TRACE(bRefused ? "refused" : "success without a record");
        if (bRefused) {
            ASSERT_EQ(QelSim_FailNext("QEL_BufferPtr", QEL_E_DEVICE, 1), QEL_OK);
        } else {
            ASSERT_EQ(QelSim_NullNext("QEL_BufferPtr"), QEL_OK);
        }
        ASSERT_EQ(QelSim_SendRawData(0x11, bytes, sizeof bytes, 1), QEL_OK);
        Pump();
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    }
    EXPECT_TRUE(g_penEvents.empty());
}

class PenWriteTest : public ObservedComponentTest {
protected:
    void SetUp() override {
        ObservedComponentTest::SetUp();
        void* component = OpenObserved(nullptr);
        ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
        Pump();
        ASSERT_EQ(TrackedPens(component).size(), 1u);
        m_pen = TrackedPens(component)[0];
        g_penEvents.clear();
    }

    static std::uint64_t PenValue(const char* name) {
        std::uint64_t value = 0;
        EXPECT_EQ(QelSim_GetPenValue(0x11, name, &value), QEL_OK) << name;
        return value;
    }

    void* m_pen = nullptr;
};

// The library gets a buffer of that id and size, which is closed before the
// return; its acknowledgement comes back to the forwarder as the pen's.
TEST_F(PenWriteTest, WritesABufferOfTheIdAndBytesAndClosesIt) {
    const std::uint8_t bytes[] = {9, 8, 7, 6};
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_PenWrite(m_pen, bytes, sizeof bytes, 0xABCDu, &code), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    EXPECT_EQ(PenValue("LastWriteBufferId"), 0xABCDu);
    EXPECT_EQ(PenValue("LastWriteSize"), sizeof bytes);
    EXPECT_EQ(PenValue("LastWriteHash"), 0x53FED7EDu); // FNV-1a of the bytes: they reached the library
    ASSERT_EQ(QelNet_PenWrite(m_pen, nullptr, 0, 1, &code), QELNET_OK);
    EXPECT_EQ(PenValue("LastWriteSize"), 0u);
    EXPECT_EQ(PenValue("LastWriteHash"), 2166136261u); // of none
    Pump();
    const std::vector<SPenEventCall> expected{{nullptr, m_pen, QELNET_PEN_WRITE_ACK, 0xABCDu, 4},
                                              {nullptr, m_pen, QELNET_PEN_WRITE_ACK, 1, 0}};
    EXPECT_EQ(g_penEvents, expected);
}

struct SWriteFault {
    const char* m_name;
    std::function<void()> m_arm;
    std::int32_t m_code;
};

// Every way the write can fail reports the failure and leaves no buffer open.
TEST_F(PenWriteTest, FailureIsReportedAndLeavesNoBuffer) {
    const std::vector<SWriteFault> faults{
        {"not connected", [] { ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK); }, QEL_E_NOT_CONNECTED},
        {"refused", [] { ASSERT_EQ(QelSim_FailNext("QEL_PenWrite", QEL_E_DEVICE, 1), QEL_OK); }, QEL_E_DEVICE},
        {"no buffer", [] { ASSERT_EQ(QelSim_FailNext("QEL_CreateBuffer", QEL_E_NO_MEMORY, 1), QEL_OK); },
         QEL_E_NO_MEMORY},
        {"record refused", [] { ASSERT_EQ(QelSim_FailNext("QEL_BufferPtr", QEL_E_OTHER, 1), QEL_OK); }, QEL_E_OTHER},
        // The buffer's owner fetches the record the bytes go to: here a success with none.
        {"no record to fill", [] { ASSERT_EQ(QelSim_NullNext("QEL_BufferPtr"), QEL_OK); }, qel::kInvalidHandleCode},
    };
    const std::uint8_t bytes[] = {1, 2};
    for (const SWriteFault& fault : faults) {
        SCOPED_TRACE(fault.m_name);
        fault.m_arm();
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_PenWrite(m_pen, bytes, sizeof bytes, 5, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, fault.m_code);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
        ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
        Pump();
    }
    EXPECT_EQ(PenValue("WriteCount"), 0u);
}

} // namespace

// Pens that leave an observed component: removed ones on their own, forgotten
// ones when asked.

struct SRemoval {
    const char* m_name;
    bool m_bDisconnectedFirst;
};

class PenRemoval : public ObservedComponentTest, public ::testing::WithParamInterface<SRemoval> {};

// Removed while connected or while disconnected: told once, as a removal and
// not as a disconnection, out of the list, its handles closed; the other pen
// stays, still counted.
TEST_P(PenRemoval, IsToldOnceAndReleasesThePen) {
    int context = 0;
    void* component = OpenObserved(&context);
    ASSERT_EQ(QelSim_AddPen(0x22, "stays", 3), QEL_OK);
    Pump();
    const std::uint32_t handlesWithOnePen = QelSim_OpenHandles();
    ASSERT_EQ(QelSim_AddPen(0x11, "goes", 3), QEL_OK);
    Pump();
    ASSERT_EQ(TrackedPens(component).size(), 2u);
    void* leaving = TrackedPens(component)[1];
    if (GetParam().m_bDisconnectedFirst) {
        ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
        Pump();
    }
    g_penEvents.clear();

    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    Pump();

    const std::uint32_t wasConnected = GetParam().m_bDisconnectedFirst ? 0u : 1u;
    EXPECT_EQ(g_penEvents, (std::vector<SPenEventCall>{{&context, leaving, QELNET_PEN_REMOVED, wasConnected}}));
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(IdOf(pens[0]), 0x22u);
    EXPECT_EQ(QelSim_OpenHandles(), handlesWithOnePen);
    std::uint32_t connected = 0;
    ASSERT_EQ(QelNet_ConnectedPens(component, &connected, nullptr), QELNET_OK);
    EXPECT_EQ(connected, 1u);
}

INSTANTIATE_TEST_SUITE_P(States, PenRemoval,
                         ::testing::Values(SRemoval{"WhileConnected", false}, SRemoval{"WhileDisconnected", true}),
                         [](const auto& row) { return std::string(row.param.m_name); });

// A disconnection of a pen that is still there stays a disconnection.
TEST_F(ObservedComponentTest, DisconnectedPenThatHasNotGoneStaysTracked) {
    OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    g_penEvents.clear();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(g_penEvents.size(), 1u);
    EXPECT_EQ(g_penEvents[0].m_kind, QELNET_PEN_DISCONNECTED);
    EXPECT_EQ(TrackedPens(m_observed[0]).size(), 1u);
}

// Beside it, a component of QelNet_Create keeps its removed pens, in their
// place, and asks the library nothing more for a disconnection.
TEST_F(ObservedComponentTest, PlainComponentKeepsItsRemovedPenAndAsksNothingMore) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    Pump();
    EXPECT_EQ(QelSim_CallCount("QEL_PenGetFWVersion"), 1); // the announcement's confirmation only
    EXPECT_EQ(QelSim_TotalCalls() - callsBefore, 2u);      // the event's record and its close
    std::uint32_t count = 0;
    ASSERT_EQ(QelNet_TrackedPens(m_component, &count, nullptr), QELNET_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{1, 1, 0}));
}

// Pens removed together leave one after the other: each one's release
// delivers the others' queued disconnections, which wait for it to end
// rather than nest a release of their own inside it.
TEST_F(ObservedComponentTest, ManyPensRemovedAtOnceAllLeave) {
    constexpr std::uint64_t kPens = 3000;
    void* component = OpenObserved(nullptr);
    for (std::uint64_t id = 1; id <= kPens; ++id) {
        ASSERT_EQ(QelSim_AddPen(id, "pen", 3), QEL_OK);
    }
    Pump();
    ASSERT_EQ(TrackedPens(component).size(), kPens);
    g_penEvents.clear();
    for (std::uint64_t id = 1; id <= kPens; ++id) {
        ASSERT_EQ(QelSim_RemovePen(id), QEL_OK);
    }
    Pump();
    EXPECT_EQ(g_penEvents.size(), kPens);
    EXPECT_TRUE(TrackedPens(component).empty());
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 1u); // the manager's
}

// Forgetting takes any tracked pen out and releases it, telling no one; a
// pen no longer tracked is refused.
TEST_F(ObservedComponentTest, ForgottenPenLeavesWithItsHandlesAndIsToldToNoOne) {
    void* component = OpenObserved(nullptr);
    const std::uint32_t handlesWithoutPens = QelSim_OpenHandles();
    ASSERT_EQ(QelSim_AddPen(0x11, "disconnected", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "connected", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 2u);
    g_penEvents.clear();

    for (void* pen : pens) {
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_ForgetPen(component, pen, &code), QELNET_OK) << code;
    }
    EXPECT_TRUE(TrackedPens(component).empty());
    EXPECT_EQ(QelSim_OpenHandles(), handlesWithoutPens);
    std::uint32_t connected = 1;
    ASSERT_EQ(QelNet_ConnectedPens(component, &connected, nullptr), QELNET_OK);
    EXPECT_EQ(connected, 0u);
    EXPECT_TRUE(g_penEvents.empty());

    int notAPen = 0;
    EXPECT_EQ(QelNet_ForgetPen(component, &notAPen, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_ForgetPen(component, nullptr, nullptr), QELNET_E_ARGUMENT);
}

// The count follows a reconnection whose identifier cannot be read: the pen
// is connected all the same, and the look-up finds it.
TEST_F(ObservedComponentTest, ConnectedCountFollowsAReconnectionThatCouldNotReadItsIdentifier) {
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    void* pen = TrackedPens(component)[0];
    ASSERT_TRUE(IsConnected(pen));
    std::uint32_t connected = 0;
    ASSERT_EQ(QelNet_ConnectedPens(component, &connected, nullptr), QELNET_OK);
    EXPECT_EQ(connected, 1u);
    void* first = nullptr;
    ASSERT_EQ(QelNet_FirstConnectedPen(component, &first, nullptr), QELNET_OK);
    EXPECT_EQ(first, pen);
}

// A pen forgotten by a handler that runs inside another pen's release (its
// removal was delivered by that pen's flush) waits, and goes as soon as that
// release ends.
TEST_F(ObservedComponentTest, PenForgottenInsideAnotherPensReleaseGoesWhenItEnds) {
    static void* s_component = nullptr;
    static void* s_forgotten = nullptr;
    s_component = OpenObserved(nullptr);
    const std::uint32_t handlesWithoutPens = QelSim_OpenHandles();
    for (std::uint64_t id : {0x11u, 0x22u, 0x33u}) {
        ASSERT_EQ(QelSim_AddPen(id, "pen", 3), QEL_OK);
    }
    Pump();
    const std::vector<void*> pens = TrackedPens(s_component);
    ASSERT_EQ(pens.size(), 3u);
    s_forgotten = pens[2];
    ASSERT_EQ(QelNet_SetPenEventForwarder(
                  [](void* context, void* pen, void* penContext, const QelNetPenEventData* event) -> int32_t {
                      const std::int32_t result = RecordingPenEvent(context, pen, penContext, event);
                      if (event->kind == QELNET_PEN_REMOVED && s_forgotten != nullptr && pen != s_forgotten) {
                          // The first removal's pen is deleted after this returns; the second's
                          // removal is dispatched by that deletion's flush.
                          if (g_penEvents.size() == 2) {
                              EXPECT_EQ(QelNet_ForgetPen(s_component, std::exchange(s_forgotten, nullptr), nullptr),
                                        QELNET_OK);
                              // Out of the list at once; its handles wait for the flush to end (the
                              // three pens' handles are all still open).
                              EXPECT_EQ(TrackedPens(s_component).size(), 0u);
                              EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 3u);
                          }
                      }
                      return result;
                  }),
              QELNET_OK);
    g_penEvents.clear();

    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    ASSERT_EQ(QelSim_RemovePen(0x22), QEL_OK);
    Pump();

    ASSERT_EQ(g_penEvents.size(), 2u);
    EXPECT_EQ(s_forgotten, nullptr);
    EXPECT_TRUE(TrackedPens(s_component).empty());
    EXPECT_EQ(QelSim_OpenHandles(), handlesWithoutPens);
}

// A pen removed while its announcement was still queued had gone before it
// was registered, so its removal was posted to no one: it is released, and
// nobody hears of it. A component of QelNet_Create tracks it as not
// connected, as it always did.
TEST_F(ObservedComponentTest, PenRemovedWhileItsAnnouncementWasQueuedIsReleasedUntold) {
    void* component = OpenObserved(nullptr);
    const std::uint32_t handlesWithoutPens = QelSim_OpenHandles();
    ASSERT_EQ(QelSim_AddPen(0x11, "gone", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "stays", 3), QEL_OK);
    ASSERT_EQ(QelSim_RemovePen(0x11), QEL_OK);
    Pump();

    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(IdOf(pens[0]), 0x22u);
    EXPECT_EQ(g_penEvents, (std::vector<SPenEventCall>{{nullptr, pens[0], QELNET_PEN_ADDED}}));
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);
    ASSERT_EQ(QelSim_RemovePen(0x22), QEL_OK);
    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), handlesWithoutPens);
}
