// IEventSink: registration for the lifetime of a sink, and its unregistration.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "NotificationSupport.h"
#include "qel/CException.h"

using qel::CEvent;
using qel::CEventNotifier;
using qel::CException;
using namespace qeltest;

namespace {

using SinkTest = NotifierTest;

TEST_F(SinkTest, NullHandleRaisesWithoutRegistering) {
    EXPECT_EQ(CodeOf([&] { CRecordingSink sink("sink", nullptr, m_notifier, m_log); }), qel::kInvalidHandleCode);
    EXPECT_EQ(QelSim_CallCount("QEL_RegisterNotification"), 0);
}

TEST_F(SinkTest, RegistrationFailureRaisesAndClosesTheItem) {
    void* hItem = NewItem(1);
    QelSim_FailNext("QEL_RegisterNotification", QEL_E_NOTIFY_FAILED, 1);

    EXPECT_EQ(CodeOf([&] { CRecordingSink sink("sink", hItem, m_notifier, m_log); }), QEL_E_NOTIFY_FAILED);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

// A sink that notes where it was allocated, so that a test can name the
// address after the sink is gone.
class CNotedSink : public CRecordingSink {
public:
    using CRecordingSink::CRecordingSink;

    static void* operator new(std::size_t size) {
        s_pLast = ::operator new(size);
        return s_pLast;
    }
    static void operator delete(void* p) { ::operator delete(p); }

    inline static void* s_pLast = nullptr;
};

// A registration that succeeds without a handle could never be ended: the
// sink is refused, its item closed, and once its memory is gone nothing
// delivers to that address.
TEST_F(SinkTest, RegistrationWithoutAHandleIsRefusedAndLeavesNothingCallable) {
    auto other = NewSink("other", 2);
    QelSim_NullNext("QEL_RegisterNotification");
    std::unique_ptr<CNotedSink> refused;

    EXPECT_EQ(CodeOf([&] { refused.reset(new CNotedSink("refused", NewItem(1), m_notifier, m_log)); }),
              qel::kInvalidHandleCode);
    refused.reset();

    EXPECT_EQ(QelSim_OpenHandles(), 2u) << "only the other sink's item and registration";
    other->Post(5);
    MSG posted{};
    ASSERT_TRUE(PeekMessageA(&posted, nullptr, kNotification, kNotification, PM_REMOVE));
    ASSERT_TRUE(PostMessageA(posted.hwnd, kNotification, posted.wParam, reinterpret_cast<LPARAM>(CNotedSink::s_pLast)));
    Pump();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
}

TEST_F(SinkTest, UnregisterWithAnEmptyQueueOnlyClosesTheRegistration) {
    auto sink = NewSink("sink", 1);
    auto other = NewSink("other", 2);
    const auto calls = QelSim_TotalCalls();
    const auto closes = QelSim_CallCount("QEL_CloseHandle");

    sink->Unregister();

    EXPECT_EQ(QelSim_TotalCalls(), calls + 1);
    EXPECT_EQ(QelSim_CallCount("QEL_CloseHandle"), closes + 1);
    EXPECT_EQ(sink->Registration(), nullptr);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(SinkTest, SecondUnregisterMakesNoCallAndNoFlush) {
    auto sink = NewSink("sink", 1);
    auto other = NewSink("other", 2);
    sink->Unregister();
    other->Post(1);
    const auto calls = QelSim_TotalCalls();

    sink->Unregister();

    EXPECT_EQ(QelSim_TotalCalls(), calls);
    EXPECT_TRUE(NotificationQueued());
    EXPECT_TRUE(m_log.empty());
}

TEST_F(SinkTest, DestroyedWithThreeQueuedEventsCleansUpEachAndDeliversNone) {
    auto sink = NewSink("sink");
    for (std::uint32_t i = 1; i <= 3; ++i) {
        sink->Post(i, QEL_EVENT_RAW_DATA, QELSIM_PARAM1_NEW_BUFFER);
    }
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 3u);

    sink.reset();

    EXPECT_EQ(m_log, (CallLog{{"sink", "Cleanup", 1}, {"sink", "Cleanup", 2}, {"sink", "Cleanup", 3}}));
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 0u);
    EXPECT_FALSE(NotificationQueued());
}

TEST_F(SinkTest, FailedCloseInUnregisterKeepsTheSinkRegistered) {
    auto sink = NewSink("sink");
    sink->Post(1);
    void* hRegistration = sink->Registration();
    QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);

    EXPECT_EQ(CodeOf([&] { sink->Unregister(); }), QEL_E_DEVICE);

    EXPECT_EQ(sink->Registration(), hRegistration);
    EXPECT_TRUE(NotificationQueued()) << "no flush after a failed close";
    Pump();
    EXPECT_EQ(m_log, (CallLog{{"sink", "OnEvent", 1}}));
    sink->Unregister();
    EXPECT_EQ(sink->Registration(), nullptr);
}

// The derived destructor's Unregister raises; the base then closes the
// registration if it can, and in any case takes the sink's notifications out
// of the queue unread (its Cleanup is gone), so none can reach a dead object,
// not even one that a registration left open posts later.
TEST_F(SinkTest, DestructorWhoseUnregistrationFailsLeavesNothingNamingTheSink) {
    struct SCase {
        const char* name;
        std::uint32_t failedCloses;
        bool registrationLeftOpen;
    };
    const SCase cases[] = {
        {"the base's second close succeeds", 1, false},
        {"the registration cannot be closed", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        auto sink = NewSink("sink", 1);
        auto other = NewSink("other", 2);
        void* hItem = nullptr;
        ASSERT_EQ(QEL_DuplicateHandle(*sink, &hItem), QEL_OK);
        void* hRegistration = sink->Registration();
        sink->Post(1);
        other->Post(2);
        sink->Post(3);
        QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, c.failedCloses);

        EXPECT_EQ(CodeOf([&] { delete sink.release(); }), QEL_E_DEVICE);

        EXPECT_EQ(m_log, (CallLog{{"other", "OnEvent", 2}}));
        EXPECT_FALSE(NotificationQueued());
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        ASSERT_EQ(QelSim_PostEvent(hItem, 7, 0, 4, QELSIM_PARAM1_VALUE), QEL_OK);
        EXPECT_EQ(NotificationQueued(), c.registrationLeftOpen);
        Pump();
        EXPECT_EQ(m_log, (CallLog{{"other", "OnEvent", 2}}));
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        if (c.registrationLeftOpen) {
            EXPECT_EQ(QEL_CloseHandle(hRegistration), QEL_OK);
        }
        EXPECT_EQ(QEL_CloseHandle(hItem), QEL_OK);
    }
}

// A sink whose derived part is gone before it unregistered: its constructor
// failed after the base had registered, or it breaks the rule and leaves the
// unregistration to the base. Its Cleanup is pure by then, so the base closes
// the queued events unread instead of calling it.
class CBareSink : public qel::IEventSink {
public:
    CBareSink(void* hItem, CEventNotifier& notifier, CallLog& log, bool bFailConstruction)
        : IEventSink(hItem, notifier), m_log(log) {
        if (bFailConstruction) {
            QelSim_PostEvent(*this, 7, 0, 1, QELSIM_PARAM1_VALUE);
            throw std::runtime_error("construction failed");
        }
    }

    void OnEvent(const CEvent& event) override { m_log.push_back({"bare", "OnEvent", event->param2}); }
    void Cleanup(const CEvent& event) override { m_log.push_back({"bare", "Cleanup", event->param2}); }

private:
    CallLog& m_log;
};

TEST_F(SinkTest, BaseTeardownClosesQueuedEventsUnread) {
    auto other = NewSink("other", 2);
    {
        SCOPED_TRACE("constructor fails");
        EXPECT_THROW(CBareSink(NewItem(1), m_notifier, m_log, true), std::runtime_error);
        EXPECT_TRUE(m_log.empty());
        EXPECT_FALSE(NotificationQueued());
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    }
    {
        SCOPED_TRACE("derived destructor does not unregister");
        auto bare = std::make_unique<CBareSink>(NewItem(1), m_notifier, m_log, false);
        QelSim_PostEvent(*bare, 7, 0, 1, QELSIM_PARAM1_VALUE);
        other->Post(2);
        QelSim_PostEvent(*bare, 7, 0, 3, QELSIM_PARAM1_VALUE);

        bare.reset();

        EXPECT_EQ(m_log, (CallLog{{"other", "OnEvent", 2}}));
        EXPECT_FALSE(NotificationQueued());
        EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 1u) << "only the other sink's";
    }
}

} // namespace
