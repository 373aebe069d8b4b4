// Components whose pen events say which pen: the pen event forwarder with
// each component's context, and the list of every tracked pen.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "NativeAbiSupport.h"

using namespace abitest;

namespace {

// One call of the pen event forwarder as the test forwarder recorded it.
struct SPenEventCall {
    // The pointer given when the component was created. It is compared only by address and never
    // read through.
    void* m_context;
    void* m_pen;
    std::int32_t m_kind;

    // Lets a test compare the whole record with an expected list, so that a missing, extra or
    // misplaced event fails as well.
    bool operator==(const SPenEventCall& other) const {
        return m_context == other.m_context && m_pen == other.m_pen && m_kind == other.m_kind;
    }
};

inline std::vector<SPenEventCall> g_penEvents;
// What the forwarder returns for every event, playing a handler that returned or threw.
inline std::int32_t g_penEventResult = 0;
// A component that the forwarder releases when it is told of an event of this kind.
inline void* g_releasedBy = nullptr;
// Has an effect only while g_releasedBy is set.
inline std::int32_t g_releaseOnKind = 0;

// Records the event before any release, so that the event which triggers the release is in the
// list too. The release then happens inside the component's own call, as it would if a handler
// disposed of its component.
std::int32_t QELNET_CALL RecordingPenEvent(void* context, void* pen, std::int32_t kind) {
    g_penEvents.push_back({context, pen, kind});
    if (kind == g_releaseOnKind && g_releasedBy != nullptr) {
        // The pointer is cleared before the release starts, so an event that arrived during it
        // could not release the component twice.
        EXPECT_EQ(QelNet_Release(std::exchange(g_releasedBy, nullptr), nullptr), QELNET_OK);
    }
    return g_penEventResult;
}

// The counting process forwarders and the recording pen event forwarder in
// place; every observed component made is released before the leak check.
class ObservedComponentTest : public NativeAbiTest {
protected:
    // The records are globals shared by all tests of this program, so each test starts by clearing
    // them. The forwarder goes in last, when they are ready for it.
    void SetUp() override {
        NativeAbiTest::SetUp();
        g_penEvents.clear();
        g_penEventResult = 0;
        g_releasedBy = nullptr;
        g_releaseOnKind = 0;
        ASSERT_EQ(QelNet_SetPenEventForwarder(&RecordingPenEvent), QELNET_OK);
    }

    // Order matters: the components go first, while their forwarder is still in place, and the
    // base class comes last, because its leak check would otherwise count their handles.
    void TearDown() override {
        for (void* component : m_observed) {
            EXPECT_EQ(QelNet_Release(component, nullptr), QELNET_OK);
        }
        QelNet_SetPenEventForwarder(nullptr);
        NativeAbiTest::TearDown();
    }

    // The fixture owns the component from here on and releases it in TearDown, so a test must not
    // release it itself.
    void* OpenObserved(void* context) {
        void* component = nullptr;
        std::int32_t code = 0;
        // The code is printed if the creation fails, as the status alone does not tell which error
        // it was.
        EXPECT_EQ(QelNet_CreateObserved(&component, context, &code, nullptr, nullptr), QELNET_OK) << code;
        m_observed.push_back(component);
        return component;
    }

    // Reads the count and then each pen by its index. This holds together because nothing is
    // pumped in between, so the list cannot change during the loop.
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
        // Neither of the two answers, so a call that succeeds without writing its result is caught
        // by the check below.
        std::int32_t connected = -1;
        EXPECT_EQ(QelNet_IsPenConnected(pen, &connected, nullptr), QELNET_OK);
        EXPECT_TRUE(connected == 0 || connected == 1) << connected;
        return connected == 1;
    }

    std::vector<void*> m_observed;
};

TEST_F(ObservedComponentTest, EventsNameThePenTheyConcernAndReachNoProcessForwarder) {
    // Its address serves only as a mark to recognise; the value is never used.
    int context = 0;
    void* component = OpenObserved(&context);
    ASSERT_EQ(QelSim_AddPen(0x11, "first", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "second", 3), QEL_OK);
    Pump();
    // The pens are fetched before the disconnection and compared with the events after it, so the
    // test also requires that a pen keeps its pointer when it goes and returns.
    const std::vector<void*> pens = TrackedPens(component);
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(IdOf(pens[0]), 0x11u);
    EXPECT_EQ(IdOf(pens[1]), 0x22u);

    // Each change gets its own Pump, so that it is handled before the next one is made.
    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_ReconnectPen(0x22, 2), QEL_OK);
    Pump();

    const std::vector<SPenEventCall> expected{{&context, pens[0], QELNET_PEN_ADDED},
                                              {&context, pens[1], QELNET_PEN_ADDED},
                                              {&context, pens[1], QELNET_PEN_DISCONNECTED},
                                              {&context, pens[1], QELNET_PEN_RECONNECTED}};
    EXPECT_EQ(g_penEvents, expected);
    // An observed component must not tell the process forwarders as well, or a handler would hear
    // of each event twice.
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(ObservedComponentTest, EachComponentIsToldWithItsOwnContextOfItsOwnPen) {
    // Two variables give two distinct addresses, by which the events of the two components are
    // told apart.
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
    // Both components see the same simulated pen 0x11, but each tracks it with an object of its
    // own. A pen pointer is therefore meaningful only together with its component.
    EXPECT_NE(firstPens[0], secondPens[0]);

    // The components are told in the order in which they were created.
    const std::vector<SPenEventCall> expected{{&first, firstPens[0], QELNET_PEN_ADDED},
                                              {&second, secondPens[0], QELNET_PEN_ADDED}};
    EXPECT_EQ(g_penEvents, expected);
}

// Beside it, a component of QelNet_Create still calls the process forwarders only.
TEST_F(ObservedComponentTest, PlainComponentTellsThePenEventForwarderNothing) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    EXPECT_TRUE(g_penEvents.empty());
    // One arrival and one disconnection; the pen never returns, so the third count stays 0.
    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{1, 1, 0}));
}

// The parameter is the value that the recording forwarder returns.
class ObservedForwarderResult : public ObservedComponentTest, public ::testing::WithParamInterface<std::int32_t> {};

// A forwarder reporting a thrown handler ends only that event's handling.
TEST_P(ObservedForwarderResult, NeitherUntracksThePenNorEndsItsEvents) {
    g_penEventResult = GetParam();
    // A null context is allowed; it is simply handed back with each event.
    void* component = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    // The disconnected pen must still be in the list, since the checks below read its state from
    // there.
    ASSERT_EQ(TrackedPens(component).size(), 1u);
    EXPECT_FALSE(IsConnected(TrackedPens(component)[0]));
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    EXPECT_TRUE(IsConnected(TrackedPens(component)[0]));
    // Added, disconnected and reconnected: three events, none lost to the result of the one
    // before.
    EXPECT_EQ(g_penEvents.size(), 3u);
}

// The words keep the two thrown cases apart in the test output, since their sign is all that
// differs.
INSTANTIATE_TEST_SUITE_P(Handlers, ObservedForwarderResult, ::testing::Values(0, 1, -1), [](const auto& row) {
    return std::string(row.param == 0 ? "Returned" : row.param > 0 ? "ThrewPositive" : "ThrewNegative");
});

// The parameter is the kind of event during which the component is released, so each of the three
// paths is tried.
class ReleaseFromTheHandler : public ObservedComponentTest, public ::testing::WithParamInterface<std::int32_t> {};

// The handler's release takes the manager and its pens with it, under the
// call that told it: nothing of them is touched afterwards.
TEST_P(ReleaseFromTheHandler, ReleasesEverythingAndTouchesNothingAfterwards) {
    g_releaseOnKind = GetParam();
    void* component = nullptr;
    // Created directly and not through OpenObserved, which would have TearDown release the
    // component a second time.
    ASSERT_EQ(QelNet_CreateObserved(&component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
    // Set before the first Pump, since for the added kind the release is due as soon as the pen is
    // announced.
    g_releasedBy = component;
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    // The later changes are made for every kind, although the component may be gone by then.
    // Released on the added event, it records one event; on the disconnected one, two; on the
    // reconnected one, three.
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();

    // Shows that the release did take place, so the handle count below is not 0 for some other
    // reason.
    EXPECT_EQ(g_releasedBy, nullptr);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    ASSERT_FALSE(g_penEvents.empty());
    // The event that caused the release must be the last one; anything after it would come from a
    // component that no longer exists.
    EXPECT_EQ(g_penEvents.back().m_kind, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReleaseFromTheHandler,
                         ::testing::Values(QELNET_PEN_ADDED, QELNET_PEN_DISCONNECTED, QELNET_PEN_RECONNECTED),
                         [](const auto& row) {
                             return std::string(row.param == QELNET_PEN_ADDED          ? "Added"
                                                : row.param == QELNET_PEN_DISCONNECTED ? "Disconnected"
                                                                                       : "Reconnected");
                         });

TEST_F(ObservedComponentTest, WithoutPenEventForwarderPensAreTracked) {
    // Undoes what SetUp installed; the component has to track its pens with nobody to tell.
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
    // Added without a connection, so it must appear in the list as not connected.
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 0), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x33, "pen", 3), QEL_OK);
    Pump();
    // Removal, too, leaves the pen in the list: it only stops being connected.
    ASSERT_EQ(QelSim_RemovePen(0x33), QEL_OK);
    Pump();

    // Taken after the events were handled and compared before IdOf runs, since asking for an id
    // does call the library. The list and the connection states must come from what the component
    // already knows.
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    const std::vector<void*> pens = TrackedPens(component);
    std::vector<bool> connected;
    for (void* pen : pens) {
        connected.push_back(IsConnected(pen));
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    ASSERT_EQ(pens.size(), 3u);
    // The first pen is connected, the second never was, and the third was removed.
    EXPECT_EQ(connected, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(IdOf(pens[0]), 0x11u);
    EXPECT_EQ(IdOf(pens[1]), 0x22u);

    void* pen = &pen;
    // With three pens the valid indexes are 0 to 2, so 3 is the first one out of range. The
    // refused call must leave the pointer as it was, unlike a failed creation, which sets it to
    // null.
    EXPECT_EQ(QelNet_TrackedPen(component, 3, &pen, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(pen, &pen);
}

TEST_F(ObservedComponentTest, PenNameFollowsTheTwoCallConventionAskingNoLibrary) {
    void* component = OpenObserved(nullptr);
    // The literal is split because a hex escape takes in every hex digit that follows: the c of
    // the next part would otherwise become part of the escape.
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

    // The name was learnt when the pen was announced, so reading it must leave this count
    // unchanged.
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    std::uint32_t length = 0;
    ASSERT_EQ(QelNet_GetPenName(pen, nullptr, 0, &length), QELNET_OK);
    // The length counts bytes, not characters: four for the start, two for the accented letter and
    // four for the rest make 10.
    EXPECT_EQ(length, expected.size());
    std::string name(length, '\0');
    ASSERT_EQ(QelNet_GetPenName(pen, name.data(), length, nullptr), QELNET_OK);
    EXPECT_EQ(name, expected);
    std::string shortName(4, '#');
    // Only three of the four bytes are offered, so the result is the first three bytes and the
    // untouched '#'.
    ASSERT_EQ(QelNet_GetPenName(pen, shortName.data(), 3, &length), QELNET_OK);
    EXPECT_EQ(shortName, expected.substr(0, 3) + "#");
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
}

TEST_F(ObservedComponentTest, NullPointersAreRefusedWithoutLibraryCall) {
    void* c = OpenObserved(nullptr);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(TrackedPens(c).size(), 1u);
    void* p = TrackedPens(c)[0];
    void* out = nullptr;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    char text[4] = {};
    // As a rule one required pointer is missing per row. The last row leaves out both the buffer
    // and the length, since either alone makes a valid call.
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> calls{
        {"CreateObserved", [&] { return QelNet_CreateObserved(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"TrackedPens component", [&] { return QelNet_TrackedPens(nullptr, &u32, nullptr); }},
        {"TrackedPens count", [&] { return QelNet_TrackedPens(c, nullptr, nullptr); }},
        {"TrackedPen component", [&] { return QelNet_TrackedPen(nullptr, 0, &out, nullptr); }},
        {"TrackedPen pen", [&] { return QelNet_TrackedPen(c, 0, nullptr, nullptr); }},
        {"IsPenConnected pen", [&] { return QelNet_IsPenConnected(nullptr, &i32, nullptr); }},
        {"IsPenConnected value", [&] { return QelNet_IsPenConnected(p, nullptr, nullptr); }},
        {"GetPenName pen", [&] { return QelNet_GetPenName(nullptr, text, sizeof text, &u32); }},
        {"GetPenName buffer and length", [&] { return QelNet_GetPenName(p, nullptr, 0, nullptr); }},
    };
    // Opening the component and pumping have already called the library, so only the difference
    // counts.
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), QELNET_E_ARGUMENT);
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ObservedComponentTest, FailedCreationReleasesWhatItMadeAndTellsNothing) {
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_ManagerPopulate", QEL_E_DEVICE, 1), QEL_OK);
    // Non-null at first, so that the null expected later proves a write.
    void* component = &component;
    std::int32_t code = 0;
    std::int32_t releaseStatus = -1;
    // Called directly, because OpenObserved expects a success and would put the failed component
    // on the release list.
    EXPECT_EQ(QelNet_CreateObserved(&component, nullptr, &code, &releaseStatus, nullptr), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(releaseStatus, QELNET_OK);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    // The pen was added before the creation, so an announcement left in the queue would reach the
    // forwarder here.
    Pump();
    EXPECT_TRUE(g_penEvents.empty());
}

} // namespace
