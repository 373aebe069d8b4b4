// What a pen is good for after a library failure left one of its members
// without a handle: later calls raise, and no call hands the library a null
// or closed handle.
#include <cstdint>
#include <utility>

#include "FaultSweep.h"
#include "QelTest.h"
#include "component/LManager.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/Manager.h"

namespace {

class FaultAftermath : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        ASSERT_TRUE(m_notifier.Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(QelSim_AddPen(7, "pen", 1), QEL_OK);
        m_pManager = new LManager(qel::Manager(false), m_notifier);
        m_pManager->Populate();
        sweep::Pump();
    }

    void TearDown() override {
        delete std::exchange(m_pManager, nullptr);
        sweep::Pump();
        m_notifier.Destroy();
        QelTest::TearDown();
    }

    qel::CEventNotifier m_notifier;
    LManager* m_pManager = nullptr;
};

// A reconnection replaces the identifier: the old handle is closed before the
// new one is duplicated, so a refused duplicate leaves the pen without one.
TEST_F(FaultAftermath, IdentifierLostInAReconnectionRaisesWithoutALibraryCall) {
    ASSERT_EQ(QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(7, 2), QEL_OK);
    sweep::Pump();
    const LPen* pPen = m_pManager->GetFirstConnectedPen();
    ASSERT_NE(pPen, nullptr) << "the pen counts as connected with the new type";

    const std::int32_t calls = QelSim_CallCount("QEL_IdToNum") + QelSim_CallCount("QEL_IdToString") +
                               QelSim_CallCount("QEL_IdIsValid") + QelSim_CallCount("QEL_IdCompare");
    const auto codeOf = [](auto&& operation) {
        try {
            operation();
        } catch (const qel::CException& e) {
            return e.Code();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { (void)static_cast<std::uint64_t>(pPen->Id()); }), qel::kInvalidHandleCode);
    EXPECT_EQ(codeOf([&] { (void)pPen->Id().ToString(); }), qel::kInvalidHandleCode);
    EXPECT_EQ(codeOf([&] { (void)pPen->Id().IsValid(); }), qel::kInvalidHandleCode);
    EXPECT_EQ(codeOf([&] { (void)(pPen->Id() == pPen->Id()); }), qel::kInvalidHandleCode);
    EXPECT_EQ(QelSim_CallCount("QEL_IdToNum") + QelSim_CallCount("QEL_IdToString") + QelSim_CallCount("QEL_IdIsValid") +
                  QelSim_CallCount("QEL_IdCompare"),
              calls);

    // The next reconnection brings an identifier again.
    ASSERT_EQ(QelSim_ReconnectPen(7, 1), QEL_OK);
    sweep::Pump();
    EXPECT_EQ(static_cast<std::uint64_t>(m_pManager->GetFirstConnectedPen()->Id()), 7u);
}

} // namespace
