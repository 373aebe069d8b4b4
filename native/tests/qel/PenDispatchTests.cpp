// A pen's connection state and the dispatch of its events to the handlers,
// each event posted by the library and delivered through the notifier.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PenTestSupport.h"

namespace pentest {
namespace {

using PenDispatchTest = PenTest;

// One row: the code and parameters to post, the single log entry they must give, and what
// Connected() must say afterwards. The test builds the pen with state 3, which counts as
// connected, so a row with m_connectedAfter false shows that its event cleared the state.
struct SDispatchCase {
    std::uint32_t m_code;
    std::uint32_t m_param1;
    std::uint32_t m_param2;
    SCall m_expected;
    bool m_connectedAfter;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// SDispatchCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SDispatchCase& c, std::ostream* os) { *os << "code " << c.m_code; }

class PenDispatchTableTest : public PenTest, public ::testing::WithParamInterface<SDispatchCase> {};

TEST_P(PenDispatchTableTest, CallsTheHandlerOfTheCodeWithItsParameters) {
    const SDispatchCase& c = GetParam();
    {
        // The inner block ends the pen's life before the last check. A handler run by the
        // destructor would add a second entry to m_log, which outlives the pen.
        auto pPen = MakePen(3);
        ASSERT_EQ(QelSim_PenEvent(kPenId, c.m_code, c.m_param1, c.m_param2), QEL_OK);
        Pump();
        // Comparing the whole log catches a missing call, an extra call and a wrong argument at
        // once.
        EXPECT_EQ(m_log, CCallLog{c.m_expected});
        EXPECT_EQ(pPen->Connected(), c.m_connectedAfter);
    }
    EXPECT_EQ(m_log.size(), 1u) << "destruction ran a handler";
}

// With all 32 bits set, a parameter that was narrowed on its way to the handler would no longer
// match.
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// Codes 100, 101, 103 and 111 have a handler of their own. The other rows expect Generic, which
// gets the code in front of both parameters. In the reconnection rows the logged 5 is not param1:
// it stays 5 when param1 is 0.
INSTANTIATE_TEST_SUITE_P(Codes, PenDispatchTableTest,
                         ::testing::Values(
                             // The reconnection stores param1 before the handler runs; 0 is "not connected".
                             SDispatchCase{100, 5, 9, {EHandler::Reconnect, 1, 5}, true},
                             SDispatchCase{100, 0, 9, {EHandler::Reconnect, 0, 5}, false},
                             SDispatchCase{101, 7, 9, {EHandler::Disconnect, 0}, false},
                             SDispatchCase{103, 7, 4096, {EHandler::WriteAk, 7, 4096}, true},
                             SDispatchCase{103, kAll, kAll, {EHandler::WriteAk, kAll, kAll}, true},
                             // An error's second parameter is not read.
                             SDispatchCase{111, 0xFFFFFFF7u, 99, {EHandler::Error, 0xFFFFFFF7u}, true},
                             SDispatchCase{5, 1, 2, {EHandler::Generic, 5, 1, 2}, true},
                             SDispatchCase{104, kAll, 0, {EHandler::Generic, 104, kAll, 0}, true},
                             SDispatchCase{105, 3, 4, {EHandler::Generic, 105, 3, 4}, true},
                             SDispatchCase{106, 0, kAll, {EHandler::Generic, 106, 0, kAll}, true},
                             SDispatchCase{107, 7, 7, {EHandler::Generic, 107, 7, 7}, true},
                             SDispatchCase{108, 8, 0, {EHandler::Generic, 108, 8, 0}, true},
                             SDispatchCase{109, 0, 9, {EHandler::Generic, 109, 0, 9}, true},
                             SDispatchCase{110, 10, 11, {EHandler::Generic, 110, 10, 11}, true},
                             SDispatchCase{112, 12, 13, {EHandler::Generic, 112, 12, 13}, true}));

TEST_F(PenDispatchTest, RawDataHandsOverTheBufferWithEndOfDataForAnyNonZeroFlag) {
    auto pPen = MakePen();
    // The flags 2 and 0x80000000 would come out as 0 if only the lowest bit were tested, and the
    // latter also if the value were compared as a signed number above 0. Each must reach the
    // handler as 1.
    for (const std::uint32_t flag : {0u, 1u, 2u, 0x80000000u}) {
        ASSERT_EQ(QelSim_PostEvent(*pPen, QEL_EVENT_RAW_DATA, 0, flag, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    }
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(QelSim_SendRawData(kPenId, data, sizeof data, 0), QEL_OK);
    Pump();
    // This has to be an ASSERT: the lines below index the log and would read past its end if an
    // event were lost.
    ASSERT_EQ(m_log.size(), 5u);
    EXPECT_EQ(m_log[0].m_b, 0u);
    EXPECT_EQ(m_log[1].m_b, 1u);
    EXPECT_EQ(m_log[2].m_b, 1u);
    EXPECT_EQ(m_log[3].m_b, 1u);
    EXPECT_EQ(m_log[4], (SCall{EHandler::RawData, 5, 0}));
    // The pen is still alive here, so the buffers were closed in the course of delivery and not by
    // its destructor.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u) << "the handler's CBuffer owns each buffer";
}

TEST_F(PenDispatchTest, ConnectionStateFollowsTheLastConnectionEvent) {
    auto pIdle = std::make_unique<CRecordingPen>(PenHandle(), 0, m_notifier, m_log);
    EXPECT_FALSE(pIdle->Connected());
    // Both pens write to m_log, so the first one goes before any event is posted.
    pIdle.reset();

    auto pPen = MakePen(3);
    EXPECT_TRUE(pPen->Connected());
    // Neither code looks at the state first.
    ASSERT_EQ(QelSim_DisconnectPen(kPenId), QEL_OK);
    // The second disconnection changes nothing in the state but must still be delivered and
    // logged.
    ASSERT_EQ(QelSim_DisconnectPen(kPenId), QEL_OK);
    Pump();
    EXPECT_FALSE(pPen->Connected());
    ASSERT_EQ(QelSim_ReconnectPen(kPenId, 2), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(kPenId, 4), QEL_OK);
    Pump();
    EXPECT_TRUE(pPen->Connected());
    // There are two calls for each kind, although the state changed only once each way. The states
    // 2 and 4 are both logged as 1, because the handler is told whether the pen is connected and
    // not the raw number.
    EXPECT_EQ(m_log, (CCallLog{{EHandler::Disconnect, 0},
                               {EHandler::Disconnect, 0},
                               {EHandler::Reconnect, 1, 5},
                               {EHandler::Reconnect, 1, 5}}));
}

TEST_F(PenDispatchTest, ReconnectionReplacesTheIdentifierHandleAndClosesTheOldOne) {
    auto pPen = MakePen();
    // Id() converts both to the raw handle and to the pen's number; the declared type on the left
    // picks the conversion. The handle must change on reconnection while the number stays.
    void* const hOldId = pPen->Id();
    const std::uint64_t number = pPen->Id();
    ASSERT_EQ(QelSim_ReconnectPen(kPenId, 2), QEL_OK);
    Pump();
    void* const hNewId = pPen->Id();
    EXPECT_NE(hNewId, hOldId);
    EXPECT_EQ(static_cast<std::uint64_t>(pPen->Id()), number) << "the same pen";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), 1u) << "the old identifier and the temporary are closed";
    // One call comes from the construction and one from the reconnection.
    EXPECT_EQ(QelSim_CallCount("QEL_PenId"), 2);
}

TEST_F(PenDispatchTest, ReconnectionReadsTheNameAgainAtTheReportedLength) {
    auto pPen = MakePen();
    EXPECT_EQ(pPen->Name(), "Pen A");
    // The padded row needs the std::string constructor with a count, since a plain literal would
    // end at its first NUL.
    struct SCase {
        std::uint32_t m_length;
        std::string m_name;
    };
    // Cut to a shorter length, emptied by 0, padded with NUL past the text.
    const SCase cases[] = {{3, "Pen"}, {0, ""}, {7, std::string("Pen A\0\0", 7)}, {5, "Pen A"}};
    // One pen goes through all rows, so each reading must replace the one before. The last row
    // gets the full text back after the cut, emptied and padded names.
    for (const SCase& c : cases) {
        ASSERT_EQ(QelSim_TextLengthNext("QEL_PenName", c.m_length, QEL_OK), QEL_OK);
        ASSERT_EQ(QelSim_ReconnectPen(kPenId, 2), QEL_OK);
        Pump();
        EXPECT_EQ(pPen->Name(), c.m_name) << "length " << c.m_length;
    }
}

TEST_F(PenDispatchTest, FailedReconnectionKeepsTheNewStateButCallsNoHandler) {
    // Starting from 0 means that Connected() can only turn true through the event below, which
    // carries 6.
    auto pPen = MakePen(0);
    void* const hOldId = pPen->Id();
    // The identifier is read after the state is stored and before the handler is called. Failing
    // it therefore leaves the new state, the old identifier and an empty log.
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(kPenId, 6), QEL_OK);
    Pump();
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(pPen->Connected());
    EXPECT_EQ(static_cast<void*>(pPen->Id()), hOldId);
    // The pen stays registered: the next event arrives as usual.
    ASSERT_EQ(QelSim_PenError(kPenId, QEL_E_NOT_CONNECTED), QEL_OK);
    Pump();
    // Library codes are signed while the log holds unsigned 32-bit values, hence the cast.
    EXPECT_EQ(m_log, (CCallLog{{EHandler::Error, static_cast<std::uint32_t>(QEL_E_NOT_CONNECTED)}}));
}

// A handler that fails does not end the registration.
class CThrowingPen : public CRecordingPen {
public:
    using CRecordingPen::CRecordingPen;

protected:
    // The base class logs the call before the throw, so the test can count the handlers that ran
    // although each one failed.
    void OnWriteAk(std::uint32_t bufferId, std::uint32_t bytes) override {
        CRecordingPen::OnWriteAk(bufferId, bytes);
        throw qel::CException(QEL_E_OTHER);
    }
};

TEST_F(PenDispatchTest, HandlerExceptionLeavesThePenRegistered) {
    CThrowingPen pen(PenHandle(), 3, m_notifier, m_log);
    ASSERT_EQ(QelSim_PenEvent(kPenId, QEL_EVENT_WRITE_AK, 1, 2), QEL_OK);
    // Both events are queued before the single Pump(). The second entry in the log shows that
    // delivery goes on after the first handler has thrown, and that the exception does not come
    // out of Pump().
    ASSERT_EQ(QelSim_PenEvent(kPenId, QEL_EVENT_WRITE_AK, 3, 4), QEL_OK);
    Pump();
    EXPECT_EQ(m_log, (CCallLog{{EHandler::WriteAk, 1, 2}, {EHandler::WriteAk, 3, 4}}));
}

} // namespace
} // namespace pentest
