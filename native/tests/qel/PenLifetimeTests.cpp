// How a pen object comes and goes: the order of its library calls, what a
// failing construction releases, and what becomes of events still queued.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "NotificationSupport.h"
#include "PenTestSupport.h"
#include "qel/CException.h"
#include "qel/IEventSink.h"

namespace pentest {
namespace {

using PenLifetimeTest = PenTest;

constexpr UINT kNotification = qel::CEventNotifier::kNotificationMessage;

// The library calls of a construction, in order: registration, identifier,
// name length, name fill. Failing the n-th shows where each one lies and what
// its failure does.
struct SConstructionCase {
    std::uint32_t m_failingCall;
    bool m_throws;
    std::int32_t m_registrations;
    std::int32_t m_idCalls;
    std::int32_t m_nameCalls;
};

TEST_F(PenLifetimeTest, ConstructionRegistersThenReadsIdentifierThenName) {
    const SConstructionCase cases[] = {
        {1, true, 1, 0, 0},
        {2, true, 1, 1, 0},
        {3, false, 1, 1, 2}, // a failed length query is not reported: the name is empty
        {4, true, 1, 1, 2},
    };
    for (const SConstructionCase& c : cases) {
        SCOPED_TRACE(c.m_failingCall);
        void* const hPen = PenHandle();
        const std::uint32_t openBefore = QelSim_OpenHandles();
        const std::int32_t registrationsBefore = QelSim_CallCount("QEL_RegisterNotification");
        const std::int32_t idCallsBefore = QelSim_CallCount("QEL_PenId");
        const std::int32_t nameCallsBefore = QelSim_CallCount("QEL_PenName");
        const std::int32_t penClosesBefore = QelSim_CallCount("QEL_PenClose");
        ASSERT_EQ(QelSim_FailNthCall(c.m_failingCall, QEL_E_DEVICE), QEL_OK);
        if (c.m_throws) {
            try {
                CRecordingPen pen(hPen, 3, m_notifier, m_log);
                ADD_FAILURE() << "constructed";
            } catch (const qel::CException& e) {
                EXPECT_EQ(e.Code(), QEL_E_DEVICE);
            }
            EXPECT_EQ(QelSim_OpenHandles(), openBefore - 1) << "the pen handle and all taken since are closed";
            EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), penClosesBefore);
        } else {
            CRecordingPen pen(hPen, 3, m_notifier, m_log);
            EXPECT_TRUE(pen.Name().empty());
        }
        EXPECT_EQ(QelSim_CallCount("QEL_RegisterNotification") - registrationsBefore, c.m_registrations);
        EXPECT_EQ(QelSim_CallCount("QEL_PenId") - idCallsBefore, c.m_idCalls);
        EXPECT_EQ(QelSim_CallCount("QEL_PenName") - nameCallsBefore, c.m_nameCalls);
        QelSim_FailNthCall(0, QEL_OK);
    }
}

TEST_F(PenLifetimeTest, NullPenHandleRaisesInvalidHandleWithoutLibraryCall) {
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    try {
        CRecordingPen pen(nullptr, 3, m_notifier, m_log);
        ADD_FAILURE() << "constructed";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), qel::kInvalidHandleCode);
    }
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
}

// Destroying with an empty queue makes four calls: registration close,
// QEL_PenClose, identifier close, pen handle close. Failing each in turn shows
// the order: only QEL_PenClose's result is ignored, and a refused registration
// close skips QEL_PenClose.
struct SDestructionCase {
    std::uint32_t m_failingCall;
    bool m_throws;
    std::int32_t m_penCloses;
    bool m_idLeftOpen;
    bool m_penLeftOpen;
};

TEST_F(PenLifetimeTest, DestructionClosesThePenOnceBeforeIdentifierAndPenHandle) {
    const SDestructionCase cases[] = {
        {0, false, 1, false, false}, {1, true, 0, false, false}, {2, false, 1, false, false},
        {3, true, 1, true, false},   {4, true, 1, false, true},
    };
    for (const SDestructionCase& c : cases) {
        SCOPED_TRACE(c.m_failingCall);
        auto* pPen = new CRecordingPen(PenHandle(), 3, m_notifier, m_log);
        void* const hId = pPen->Id();
        void* const hPen = *pPen;
        const std::int32_t penClosesBefore = QelSim_CallCount("QEL_PenClose");
        const std::uint32_t idsBefore = QelSim_OpenHandlesOfKind(QELSIM_KIND_ID);
        ASSERT_EQ(QelSim_FailNthCall(c.m_failingCall, QEL_E_DEVICE), QEL_OK);
        bool thrown = false;
        try {
            delete pPen;
        } catch (const qel::CException& e) {
            thrown = true;
            EXPECT_EQ(e.Code(), QEL_E_DEVICE);
        }
        QelSim_FailNthCall(0, QEL_OK);
        EXPECT_EQ(thrown, c.m_throws);
        EXPECT_EQ(QelSim_CallCount("QEL_PenClose") - penClosesBefore, c.m_penCloses);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), idsBefore - (c.m_idLeftOpen ? 0 : 1));
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 1u) << "only the manager's";
        // What a refused close left open is the test's to release.
        if (c.m_idLeftOpen) {
            EXPECT_EQ(QEL_CloseHandle(hId), QEL_OK);
        }
        if (c.m_penLeftOpen) {
            EXPECT_EQ(QEL_CloseHandle(hPen), QEL_OK);
        }
    }
    EXPECT_TRUE(m_log.empty());
}

TEST_F(PenLifetimeTest, DestroyedDuringAnotherExceptionDropsARefusedRegistrationClose) {
    bool caught = false;
    try {
        CRecordingPen pen(PenHandle(), 3, m_notifier, m_log);
        ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
        caught = true; // the first exception arrives, not the close's
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 0) << "the pen may still be posted for";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 1u) << "only the manager's";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), 0u);
}

TEST_F(PenLifetimeTest, FailedConstructionReportsItsCauseWhenTheRegistrationCannotClose) {
    void* const hPen = PenHandle();
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_PEN_REMOVED, 1), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    try {
        CRecordingPen pen(hPen, 3, m_notifier, m_log);
        ADD_FAILURE() << "constructed";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_PEN_REMOVED);
    }
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 1u) << "only the manager's";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
}

// The refused registration close is what the destructor raises; a failure
// while the queued events are discarded has no one else to reach.
TEST_F(PenLifetimeTest, RefusedRegistrationCloseReportsAFailureOfTheDiscardedEvents) {
    qeltest::CContainedLog contained;
    auto pPen = MakePen();
    ASSERT_EQ(QelSim_PenEvent(kPenId, QEL_EVENT_WRITE_AK, 1, 2), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_EventPtr", QEL_E_NO_MEMORY, 1), QEL_OK);

    EXPECT_EQ(CodeOf([&] { delete pPen.release(); }), QEL_E_DEVICE);

    EXPECT_EQ(contained.Entries(), (qeltest::ContainedLog{{qel::EContainedAt::Flush, QEL_E_NO_MEMORY}}));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
}

TEST_F(PenLifetimeTest, DestructionReleasesQueuedEventsAndCallsNoHandler) {
    auto pPen = MakePen();
    ASSERT_EQ(QelSim_PostEvent(*pPen, QEL_EVENT_RAW_DATA, 0, 1, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    ASSERT_EQ(QelSim_PostEvent(*pPen, QEL_EVENT_RAW_DATA, 0, 0, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(kPenId), QEL_OK);
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 2u);
    pPen.reset();
    EXPECT_TRUE(m_log.empty()) << "OnDisconnect and OnRawData must not run";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kNotification, kNotification, PM_NOREMOVE));
}

TEST_F(PenLifetimeTest, DestructionDeliversOtherSinksEventsAtOnce) {
    ASSERT_EQ(QelSim_AddPen(kPenId + 1, "Pen B", 1), QEL_OK);
    CCallLog otherLog;
    auto pPen = MakePen();
    CRecordingPen other(PenHandle(kPenId + 1), 1, m_notifier, otherLog);
    ASSERT_EQ(QelSim_PenEvent(kPenId + 1, QEL_EVENT_WRITE_AK, 1, 2), QEL_OK);
    ASSERT_EQ(QelSim_PenEvent(kPenId, QEL_EVENT_WRITE_AK, 3, 4), QEL_OK);
    pPen.reset();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(otherLog, (CCallLog{{EHandler::WriteAk, 1, 2}}));
}

// Events already queued for a pen whose construction fails after the
// registration: their buffers are closed and no handler runs.
struct SLateFailure {
    const char* m_function;
    bool m_null;
    std::uint32_t m_count;
    std::int32_t m_code;
};

class PenLateFailureTest : public PenTest, public ::testing::WithParamInterface<SLateFailure> {
protected:
    // The library addresses each notification to a sink's address. To have
    // events waiting for a pen that is still being built, events of a helper
    // pen are readdressed to the storage where the new pen will live.
    static void Readdress(const void* pTarget) {
        std::vector<MSG> queued;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, kNotification, kNotification, PM_REMOVE)) {
            queued.push_back(msg);
        }
        for (const MSG& m : queued) {
            PostMessageA(m.hwnd, m.message, m.wParam, reinterpret_cast<LPARAM>(pTarget));
        }
    }
};

void PrintTo(const SLateFailure& f, std::ostream* os) { *os << f.m_function << (f.m_null ? " null" : " fails"); }

TEST_P(PenLateFailureTest, ReleasesQueuedRawDataAndCallsNoHandler) {
    const SLateFailure& f = GetParam();
    CCallLog helperLog;
    auto pHelper = std::make_unique<CRecordingPen>(PenHandle(), 3, m_notifier, helperLog);
    // The sink part of a pen lies at its start, so the storage address is
    // the address that the pen registers.
    ASSERT_EQ(static_cast<void*>(static_cast<qel::IEventSink*>(pHelper.get())), static_cast<void*>(pHelper.get()));

    // Taken first: getting a handle pumps the queue.
    void* const hPen = PenHandle();
    alignas(CRecordingPen) std::byte storage[sizeof(CRecordingPen)];
    ASSERT_EQ(QelSim_PostEvent(*pHelper, QEL_EVENT_RAW_DATA, 0, 0, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    ASSERT_EQ(QelSim_PostEvent(*pHelper, QEL_EVENT_RAW_DATA, 0, 1, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    ASSERT_EQ(QelSim_PenEvent(kPenId, QEL_EVENT_PEN_DISCONNECT, 0, 0), QEL_OK);
    Readdress(storage);
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 2u);

    if (f.m_null) {
        ASSERT_EQ(QelSim_NullNext(f.m_function), QEL_OK);
    } else {
        ASSERT_EQ(QelSim_FailNext(f.m_function, f.m_code, f.m_count), QEL_OK);
    }
    try {
        new (storage) CRecordingPen(hPen, 3, m_notifier, m_log);
        ADD_FAILURE() << "constructed";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), f.m_code);
    }
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(helperLog.empty()) << "the readdressed events belong to the failed pen";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_ID), 1u) << "only the helper's";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 1u) << "only the helper's";
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, PenLateFailureTest,
                         ::testing::Values(SLateFailure{"QEL_PenId", false, 1, QEL_E_DEVICE},
                                           SLateFailure{"QEL_PenId", true, 0, qel::kInvalidHandleCode},
                                           // The length query's failure is ignored; the fill's is not.
                                           SLateFailure{"QEL_PenName", false, 2, QEL_E_PEN_REMOVED}));

} // namespace
} // namespace pentest
