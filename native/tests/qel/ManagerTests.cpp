// The pen manager: opening it, announcing pens, dispatching its events and
// releasing the new pens that nobody took.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "PenTestSupport.h"
#include "qel/CException.h"

namespace pentest {
namespace {

// A manager that makes a recording pen for each new pen and records every
// handler call; new-pen calls record the connection type and whether the
// notifier handed over is the manager's own.
class CRecordingManager : public qel::CManager {
public:
    // The log is held by reference and must outlive the manager; the fixture's m_log does, since
    // every test's manager is local to the test body.
    CRecordingManager(void* hManager, qel::CEventNotifier& notifier, CCallLog& log)
        : CManager(hManager, notifier), m_rLog(log) {}
    // Closing the registration can fail and raise from here, so the destructor has to be allowed
    // to throw.
    ~CRecordingManager() noexcept(false) override = default;

    using CManager::OnEvent;

    CCallLog m_penLog; // outlives the pens that write to it
    // Sole owner of the pens. As members of the derived class they are destroyed before the
    // CManager destructor runs.
    std::vector<std::unique_ptr<CRecordingPen>> m_pens;

protected:
    // Logs first, then builds the pen, so the call is on record even if the pen's constructor
    // raises. The returned pointer is not owning: the pen stays in m_pens, and growth of the
    // vector moves only the unique_ptrs, so pointers returned earlier remain valid.
    qel::CPen* OnNewPen(void* hPen, std::uint32_t connection, qel::CEventNotifier& notifier) override {
        m_rLog.push_back({EHandler::NewPen, connection, &notifier == &m_rNotifier ? 1u : 0u});
        m_pens.push_back(std::make_unique<CRecordingPen>(hPen, connection, notifier, m_penLog));
        return m_pens.back().get();
    }
    void OnError(std::uint32_t error) override { m_rLog.push_back({EHandler::Error, error}); }
    // Declaring this overload would hide the base's other OnEvent overloads, which the
    // using-declaration above keeps visible.
    void OnEvent(std::uint32_t event, std::uint32_t param1, std::uint32_t param2) override {
        m_rLog.push_back({EHandler::Generic, event, param1, param2});
    }

private:
    CCallLog& m_rLog;
};

// Gives each test a notifier that already has its window. Managers are made inside the test
// bodies, so they are gone before TearDown destroys that window.
class ManagerTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        ASSERT_TRUE(m_notifier.Create(GetModuleHandleA(nullptr)));
    }
    // Messages still queued are dispatched while the window exists; only then is the notifier
    // destroyed, and the base fixture goes last, the reverse of SetUp.
    void TearDown() override {
        Pump();
        m_notifier.Destroy();
        QelTest::TearDown();
    }

    std::unique_ptr<CRecordingManager> MakeManager() {
        return std::make_unique<CRecordingManager>(qel::Manager(false), m_notifier, m_log);
    }

    qel::CEventNotifier m_notifier;
    CCallLog m_log;
};

TEST_F(ManagerTest, ManagerPassesItsFlagAsOneOrZero) {
    for (const auto& [idTolerant, seen] : {std::pair{true, 1}, std::pair{false, 0}}) {
        void* const hManager = qel::Manager(idTolerant);
        ASSERT_NE(hManager, nullptr);
        // Starts at a value that is neither 0 nor 1, so a query that wrote nothing would fail the
        // comparison.
        std::uint16_t received = 0xFFFF;
        EXPECT_EQ(QelSim_ManagerIdTolerant(hManager, &received), QEL_OK);
        EXPECT_EQ(received, seen) << "idTolerant " << idTolerant;
        // No CManager takes over this handle, so the test closes it itself.
        EXPECT_EQ(QEL_CloseHandle(hManager), QEL_OK);
    }
    EXPECT_EQ(QelSim_CallCount("QEL_Manager"), 2);
}

TEST_F(ManagerTest, ManagerRaisesTheLibraryErrorOrInvalidHandle) {
    ASSERT_EQ(QelSim_FailNext("QEL_Manager", QEL_E_NO_MEMORY, 1), QEL_OK);
    try {
        qel::Manager(false);
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_NO_MEMORY);
    }
    // A null manager handle is refused by the object that takes it over.
    ASSERT_EQ(QelSim_NullNext("QEL_Manager"), QEL_OK);
    try {
        CRecordingManager manager(qel::Manager(false), m_notifier, m_log);
        ADD_FAILURE() << "constructed";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), qel::kInvalidHandleCode);
    }
    // The null handle must be refused before any attempt to register for notifications.
    EXPECT_EQ(QelSim_CallCount("QEL_RegisterNotification"), 0);
}

TEST_F(ManagerTest, PopulateAnnouncesEachPenWithItsConnectionThroughTheNotifier) {
    ASSERT_EQ(QelSim_AddPen(0x11, "Pen A", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "Pen B", 0), QEL_OK);
    auto pManager = MakeManager();
    pManager->Populate();
    EXPECT_TRUE(m_log.empty()) << "pens arrive only when messages are dispatched";
    Pump();
    // For Pen A this reads: new pen, connection 3, and 1 because the notifier passed in is the
    // manager's own object. The order is that in which the pens were added.
    EXPECT_EQ(m_log, (CCallLog{{EHandler::NewPen, 3, 1}, {EHandler::NewPen, 0, 1}}));
    ASSERT_EQ(pManager->m_pens.size(), 2u);
    EXPECT_EQ(static_cast<std::uint64_t>(pManager->m_pens[0]->Id()), 0x11u);
    EXPECT_TRUE(pManager->m_pens[0]->Connected());
    EXPECT_EQ(static_cast<std::uint64_t>(pManager->m_pens[1]->Id()), 0x22u);
    EXPECT_FALSE(pManager->m_pens[1]->Connected());
}

TEST_F(ManagerTest, EventsReachTheHandlerOfTheirCode) {
    auto pManager = MakeManager();
    const struct {
        std::uint32_t m_code;
        std::uint32_t m_param1;
        std::uint32_t m_param2;
        SCall m_expected;
    } cases[] = {
        // An error's second parameter is not read.
        {1, 0xFFFFFFF7u, 55, {EHandler::Error, 0xFFFFFFF7u}},
        {2, 3, 4, {EHandler::Generic, 2, 3, 4}},
        {7, 0xFFFFFFFFu, 0, {EHandler::Generic, 7, 0xFFFFFFFFu, 0}},
        {100, 1, 0xFFFFFFFFu, {EHandler::Generic, 100, 1, 0xFFFFFFFFu}},
        {111, 5, 6, {EHandler::Generic, 111, 5, 6}},
    };
    // Clearing the log for each case means the comparison also proves that one event causes
    // exactly one handler call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_code);
        m_log.clear();
        ASSERT_EQ(QelSim_ManagerEvent(c.m_code, c.m_param1, c.m_param2), QEL_OK);
        Pump();
        EXPECT_EQ(m_log, CCallLog{c.m_expected});
    }
    EXPECT_TRUE(pManager->m_pens.empty());
}

TEST_F(ManagerTest, DestroyedWithQueuedNewPensClosesTheirHandlesWithoutOnNewPen) {
    ASSERT_EQ(QelSim_AddPen(0x11, "Pen A", 3), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x22, "Pen B", 1), QEL_OK);
    auto pManager = MakeManager();
    pManager->Populate();
    // Queues an event without a pen handle as well, so the discard is checked for both kinds.
    ASSERT_EQ(QelSim_ManagerError(QEL_E_DEVICE), QEL_OK);
    // Both handles are open before the manager goes, carried by events still in the queue;
    // otherwise the zero count below would prove nothing.
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 2u);
    pManager.reset();
    EXPECT_TRUE(m_log.empty()) << "no handler runs for a discarded event";
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
}

TEST_F(ManagerTest, FailingPopulateRaisesAndLeavesTheManagerUsable) {
    ASSERT_EQ(QelSim_AddPen(0x11, "Pen A", 3), QEL_OK);
    auto pManager = MakeManager();
    ASSERT_EQ(QelSim_FailNext("QEL_ManagerPopulate", QEL_E_DEVICE, 1), QEL_OK);
    try {
        pManager->Populate();
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_DEVICE);
    }
    Pump();
    EXPECT_TRUE(m_log.empty());
    // Posted ahead of the second Populate, so the log shows both that the manager still hears
    // events and that they arrive in order.
    ASSERT_EQ(QelSim_ManagerError(QEL_E_NOT_CONNECTED), QEL_OK);
    pManager->Populate();
    Pump();
    EXPECT_EQ(m_log,
              (CCallLog{{EHandler::Error, static_cast<std::uint32_t>(QEL_E_NOT_CONNECTED)}, {EHandler::NewPen, 3, 1}}));
}

TEST_F(ManagerTest, DestroyedDuringAnotherExceptionDropsARefusedRegistrationClose) {
    bool caught = false;
    try {
        auto pManager = MakeManager();
        // Armed after construction so that the refusal hits a close made by the destructor. That
        // destructor runs while the runtime_error unwinds the stack, where a second exception
        // escaping it would call std::terminate.
        ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REGISTRATION), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 0u);
}

TEST_F(ManagerTest, RefusedRegistrationCloseLeavesTheDestructor) {
    // A plain new and delete, because unique_ptr's destructor and reset are noexcept and an
    // exception passing through them would end the program. The delete expression frees the memory
    // even when the destructor throws.
    auto* pManager = new CRecordingManager(qel::Manager(false), m_notifier, m_log);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    try {
        delete pManager;
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_DEVICE);
    }
    // The manager handle is closed although the destructor raised.
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 0u);
}

// A subclass whose new-pen handler fails stays registered; the handle it was
// given is its own to release, which this one does before failing.
class CRefusingManager : public CRecordingManager {
public:
    using CRecordingManager::CRecordingManager;

protected:
    // Replaces the recording version without logging or making a pen, so a refused pen leaves no
    // trace in m_log.
    qel::CPen* OnNewPen(void* hPen, std::uint32_t, qel::CEventNotifier&) override {
        QEL_CloseHandle(hPen);
        throw qel::CException(QEL_E_OTHER);
    }
};

TEST_F(ManagerTest, HandlerExceptionLeavesTheManagerRegistered) {
    ASSERT_EQ(QelSim_AddPen(0x11, "Pen A", 3), QEL_OK);
    CRefusingManager manager(qel::Manager(false), m_notifier, m_log);
    manager.Populate();
    // The handler's exception must not come out of the dispatch; the error event that follows
    // shows that the manager still receives events.
    Pump();
    ASSERT_EQ(QelSim_ManagerError(QEL_E_DEVICE), QEL_OK);
    Pump();
    EXPECT_EQ(m_log, (CCallLog{{EHandler::Error, static_cast<std::uint32_t>(QEL_E_DEVICE)}}));
}

} // namespace
} // namespace pentest
