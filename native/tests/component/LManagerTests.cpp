// The tracking manager: its list of pens, the connection questions and the
// callbacks it hands out and calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <vector>

#include "FailingAllocation.h"
#include "NetTestSupport.h"

using namespace nettest;

namespace {

TEST_F(LManagerTest, NewManagerHasNoConnectedPen) {
    const LManager& manager = Open();
    EXPECT_EQ(manager.ConnectedPens(), 0u);
    EXPECT_EQ(manager.GetFirstConnectedPen(), nullptr);
}

// Two pens in announcement order, by the connection each was announced with.
struct SFirstConnectedCase {
    std::uint32_t m_first;
    std::uint32_t m_second;
    std::uint32_t m_expectedCount;
    // 0 when neither pen is connected: IdOf then has to turn the null from GetFirstConnectedPen
    // into 0.
    std::uint64_t m_expectedFirst;
};

std::ostream& operator<<(std::ostream& os, const SFirstConnectedCase& c) {
    return os << "connections_" << c.m_first << "_" << c.m_second;
}

class FirstConnectedPen : public LManagerTest, public ::testing::WithParamInterface<SFirstConnectedCase> {};

TEST_P(FirstConnectedPen, IsTheEarliestConnectedInListOrder) {
    const SFirstConnectedCase& c = GetParam();
    const LManager& manager = Open();
    AddPen(0x11, c.m_first);
    AddPen(0x22, c.m_second);
    EXPECT_EQ(manager.ConnectedPens(), c.m_expectedCount);
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), c.m_expectedFirst);
}

// A connection of 0 announces a pen that is not connected. {0, 3} passes over 0x11 and gives 0x22
// with a count of 1. {3, 5} counts both and still gives 0x11, so the place in the list decides,
// not the connection value.
INSTANTIATE_TEST_SUITE_P(Connections, FirstConnectedPen,
                         ::testing::Values(SFirstConnectedCase{0, 0, 0, 0}, SFirstConnectedCase{0, 3, 1, 0x22},
                                           SFirstConnectedCase{3, 0, 1, 0x11}, SFirstConnectedCase{3, 5, 2, 0x11}));

TEST_F(LManagerTest, PenAnnouncedNotConnectedIsTrackedAndCountsFromItsReconnect) {
    const LManager& manager = Open();
    AddPen(0x11, 0);
    AddPen(0x22, 0);
    EXPECT_EQ(manager.ConnectedPens(), 0u);
    EXPECT_EQ(manager.GetFirstConnectedPen(), nullptr);

    ASSERT_EQ(QelSim_ReconnectPen(0x22, 2), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 1u);
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), 0x22u);

    // The earlier pen was in the list all along: connected, it comes first.
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 2), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 2u);
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), 0x11u);
    // Entries hold the callback's name, the count of connected pens it saw and the id of the first
    // one. Both announcements see 0 and no pen. The reconnect of 0x22 already sees 1, and that of
    // 0x11 sees 2 with 0x11 in front, so a pen has to be marked connected before its callback
    // runs.
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 0, 0}, {"An", 0, 0}, {"Ar", 1, 0x22}, {"Ar", 2, 0x11}}));
}

// A pen whose state changes while its announcement is still queued, so that
// the library posts the change before the pen is registered to hear it; then
// a connected pen is announced behind it.
enum class EQueuedChange { Disconnect, Remove, Reconnect };

struct SQueuedChangeCase {
    EQueuedChange m_change;
    std::uint32_t m_announced;
    bool m_connectedAfter; // what the library has for the pen at dispatch
};

std::ostream& operator<<(std::ostream& os, const SQueuedChangeCase& c) {
    // Indexed by the enumerator's value, so the names must stay in the order of EQueuedChange.
    static const char* const kNames[] = {"Disconnect", "Remove", "Reconnect"};
    return os << kNames[static_cast<int>(c.m_change)] << "_announced_" << c.m_announced;
}

class QueuedChange : public LManagerTest, public ::testing::WithParamInterface<SQueuedChangeCase> {
protected:
    static void Change(EQueuedChange change, std::uint64_t penId) {
        switch (change) {
        case EQueuedChange::Disconnect:
            ASSERT_EQ(QelSim_DisconnectPen(penId), QEL_OK);
            break;
        case EQueuedChange::Remove:
            ASSERT_EQ(QelSim_RemovePen(penId), QEL_OK);
            break;
        case EQueuedChange::Reconnect:
            ASSERT_EQ(QelSim_ReconnectPen(penId, 2), QEL_OK);
            break;
        }
    }
};

TEST_P(QueuedChange, TrackedPenTakesTheStateTheLibraryHasAtItsRegistration) {
    const SQueuedChangeCase& c = GetParam();
    const LManager& manager = Open();
    // QelSim_AddPen only queues the announcement, whereas the fixture's AddPen has it handled on
    // return. With no Pump before Change, the change falls between the announcement and the
    // registration.
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", c.m_announced), QEL_OK);
    Change(c.m_change, 0x11);
    ASSERT_EQ(QelSim_AddPen(0x22, "pen", 3), QEL_OK);
    Pump();

    const std::uint64_t first = c.m_connectedAfter ? 0x11 : 0x22;
    EXPECT_EQ(manager.ConnectedPens(), c.m_connectedAfter ? 2u : 1u);
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), first);
    const LPen* pFirst = manager.GetFirstConnectedPen();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_NO_THROW(static_cast<void>(pFirst->AutoPowerOffDelay()));
    EXPECT_NO_THROW(pFirst->SetAutoPowerOffDelay(30));
    // The lost change calls no callback; each new-pen callback already sees the confirmed state.
    const std::uint32_t firstSeen = c.m_connectedAfter ? 1 : 0;
    // Disconnect after 3: the first callback sees 0 and no pen, the one for 0x22 sees 1 and 0x22.
    // Reconnect after 0: they see 1 and 0x11, then 2 and 0x11.
    EXPECT_EQ(g_calls,
              (std::vector<SCall>{{"An", firstSeen, c.m_connectedAfter ? 0x11u : 0u}, {"An", firstSeen + 1, first}}));
}

// Remove after 0 and Reconnect after 3 end as connected or not as they were announced; the other
// three come out right only if the announced state is replaced.
INSTANTIATE_TEST_SUITE_P(Changes, QueuedChange,
                         ::testing::Values(SQueuedChangeCase{EQueuedChange::Disconnect, 3, false},
                                           SQueuedChangeCase{EQueuedChange::Remove, 3, false},
                                           SQueuedChangeCase{EQueuedChange::Remove, 0, false},
                                           SQueuedChangeCase{EQueuedChange::Reconnect, 0, true},
                                           SQueuedChangeCase{EQueuedChange::Reconnect, 3, true}));

TEST_F(LManagerTest, PenThatReconnectedWhileAnnouncedHearsItsLaterEvents) {
    const LManager& manager = Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 0), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 2), QEL_OK);
    Pump();
    ASSERT_EQ(manager.ConnectedPens(), 1u);

    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 0u);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 5), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 1u);
    // The reconnect made while the announcement was queued leaves no "Ar" of its own; it shows
    // only as the count of 1 in "An". The single "Ar" belongs to the reconnect after the
    // disconnect.
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 1, 0x11}, {"Ad", 0, 0}, {"Ar", 1, 0x11}}));
}

// The question to the library fails for a reason that says nothing about the
// connection: the pen keeps the state its announcement carried, although the
// library's has changed meanwhile.
class UnansweredConfirmation : public QueuedChange {};

TEST_P(UnansweredConfirmation, KeepsTheAnnouncedState) {
    const SQueuedChangeCase& c = GetParam();
    const LManager& manager = Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", c.m_announced), QEL_OK);
    Change(c.m_change, 0x11);
    // Armed before Pump, because the firmware version is asked for while the announcement is
    // handled. That call is the confirmation, and the count of 1 below shows that it is not tried
    // again.
    ASSERT_EQ(QelSim_FailNext("QEL_PenGetFWVersion", QEL_E_DEVICE, 1), QEL_OK);
    Pump();
    EXPECT_EQ(QelSim_CallCount("QEL_PenGetFWVersion"), 1);
    // The announcement decides, against m_connectedAfter: Disconnect after 3 still counts 1,
    // Reconnect after 0 still counts 0.
    EXPECT_EQ(manager.ConnectedPens(), c.m_announced != 0 ? 1u : 0u);
}

// Only changes that leave the library at odds with the announcement are of use here; otherwise a
// kept state would look the same as a confirmed one.
INSTANTIATE_TEST_SUITE_P(Changes, UnansweredConfirmation,
                         ::testing::Values(SQueuedChangeCase{EQueuedChange::Disconnect, 3, false},
                                           SQueuedChangeCase{EQueuedChange::Reconnect, 0, true}));

TEST_F(LManagerTest, NewPenCallbackSeesThePenTracked) {
    Open();
    AddPen(0x11, 3);
    AddPen(0x22, 3);
    // The second entry, made for 0x22, names 0x11: the id is that of the first connected pen, not
    // of the pen announced.
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 1, 0x11}, {"An", 2, 0x11}}));
}

TEST_F(LManagerTest, DisconnectedPenStaysInItsPlaceAndItsCallbackSeesItNotConnected) {
    const LManager& manager = Open();
    AddPen(0x11, 3);
    AddPen(0x22, 3);
    g_calls.clear();

    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 1u);
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), 0x22u);

    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    // Removing the pen on disconnect and appending it on reconnect would give 0x22 here.
    EXPECT_EQ(IdOf(manager.GetFirstConnectedPen()), 0x11u);
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"Ad", 1, 0x22}, {"Ar", 2, 0x11}}));
}

TEST_F(LManagerTest, PensKeepTheCallbacksTheyWereCreatedWith) {
    LManager& manager = Open();
    AddPen(0x11, 3);
    // The two letters form the recorded name, such as "Bn". 0x11 already exists and keeps its A
    // callbacks for disconnect and reconnect; the new-pen callback is replaced for the next
    // announcement.
    manager.SetPenCallbacks(&Record<'B', 'n'>, &Record<'B', 'd'>, &Record<'B', 'r'>);
    AddPen(0x22, 3);
    for (std::uint64_t penId : {0x11u, 0x22u}) {
        ASSERT_EQ(QelSim_DisconnectPen(penId), QEL_OK);
        ASSERT_EQ(QelSim_ReconnectPen(penId, 3), QEL_OK);
    }
    Pump();
    const std::vector<std::string> expected{"An", "Bn", "Ad", "Ar", "Bd", "Br"};
    std::vector<std::string> names;
    for (const SCall& call : g_calls) {
        names.push_back(call.m_name);
    }
    EXPECT_EQ(names, expected);
}

TEST_F(LManagerTest, WithoutCallbacksEveryEventIsStillHandled) {
    LManager& manager = Open();
    AddPen(0x11, 3);
    // Callbacks replaced by none reach neither the new pen nor the manager.
    manager.SetPenCallbacks(nullptr, nullptr, nullptr);
    AddPen(0x22, 0);
    ASSERT_EQ(QelSim_ReconnectPen(0x22, 3), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(0x22), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 1u);
    ASSERT_EQ(QelSim_ReconnectPen(0x22, 3), QEL_OK);
    Pump();
    EXPECT_EQ(manager.ConnectedPens(), 2u);
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 1, 0x11}}));
}

TEST_F(LManagerTest, RawDataIsReleasedAndOtherPenAndManagerEventsCallNothing) {
    const LManager& manager = Open();
    AddPen(0x11, 3);
    g_calls.clear();
    const std::uint8_t data[] = {1, 2, 3};
    // A baseline, since handling the announcement of 0x11 may have closed handles already.
    const std::int32_t closesBefore = QelSim_CallCount("QEL_CloseHandle");
    // The two raw data events own a buffer besides their event handle, which makes four closes;
    // the write, pen error and manager error events add one each, seven in total.
    ASSERT_EQ(QelSim_SendRawData(0x11, data, sizeof(data), 0), QEL_OK);
    ASSERT_EQ(QelSim_SendRawData(0x11, data, sizeof(data), 1), QEL_OK);
    ASSERT_EQ(QelSim_PenEvent(0x11, QEL_EVENT_WRITE_AK, 7, 3), QEL_OK);
    ASSERT_EQ(QelSim_PenError(0x11, QEL_E_DEVICE), QEL_OK);
    ASSERT_EQ(QelSim_ManagerError(QEL_E_DEVICE), QEL_OK);
    Pump();
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    // Two buffers and five event handles; a second close of either would be a bad-handle call.
    EXPECT_EQ(QelSim_CallCount("QEL_CloseHandle") - closesBefore, 7);
    EXPECT_EQ(manager.ConnectedPens(), 1u);
    EXPECT_TRUE(g_calls.empty());
}

// A pen whose construction fails, by each library call it makes.
struct SPenFault {
    const char* m_function;
    bool m_null; // the call succeeds with a null handle
    // Handed to QelSim_FailNext; unused when m_null is set, as QelSim_NullNext takes no count.
    std::uint32_t m_count;
};

std::ostream& operator<<(std::ostream& os, const SPenFault& fault) {
    return os << fault.m_function << (fault.m_null ? "_null" : "_fails") << "_x" << fault.m_count;
}

class FailedPenConstruction : public LManagerTest, public ::testing::WithParamInterface<SPenFault> {};

TEST_P(FailedPenConstruction, LeavesTheListUnchangedAndCallsNoCallback) {
    const SPenFault& fault = GetParam();
    const LManager& manager = Open();
    // Announced not connected, so it holds a place in the list and the one pen handle expected
    // below, but adds nothing to ConnectedPens. It is added before the fault is armed, so that the
    // fault strikes the construction of 0x22.
    AddPen(0x11, 0);
    g_calls.clear();
    if (fault.m_null) {
        ASSERT_EQ(QelSim_NullNext(fault.m_function), QEL_OK);
    } else {
        ASSERT_EQ(QelSim_FailNext(fault.m_function, QEL_E_DEVICE, fault.m_count), QEL_OK);
    }
    AddPen(0x22, 3);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(manager.ConnectedPens(), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u);

    // The manager goes on: the next announcement is tracked.
    AddPen(0x33, 3);
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 1, 0x33}}));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedPenConstruction,
                         ::testing::Values(SPenFault{"QEL_PenId", false, 1}, SPenFault{"QEL_PenId", true, 1},
                                           SPenFault{"QEL_RegisterNotification", false, 1},
                                           SPenFault{"QEL_PenName", false, 2}));

TEST_F(LManagerTest, NoMemoryForANewPenClosesItsHandleAndTracksNothing) {
    const LManager& manager = Open();
    // The flag is per thread and used up by the first non-throwing new, so it is armed directly
    // before the announcement whose handling creates the pen.
    FailNextNothrowAllocation();
    AddPen(0x11, 3);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(manager.ConnectedPens(), 0u);
    // A pen that was never made cannot close the handle itself, so the code handling the
    // announcement must.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);

    AddPen(0x22, 3);
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"An", 1, 0x22}}));
}

// The memory is asked for before the library's manager is opened.
TEST_F(LManagerTest, OpeningWithoutMemoryOpensNoManager) {
    // Plain new fails here, not the non-throwing form used for pens, so the error leaves Open as
    // std::bad_alloc. Another plain new on this thread between arming and the call would use up
    // the failure.
    FailNextAllocation();
    EXPECT_THROW(LManager::Open(m_notifier), std::bad_alloc);
    // Had the library's manager been opened first, the count would be 1.
    EXPECT_EQ(QelSim_CallCount("QEL_Manager"), 0);
}

} // namespace
