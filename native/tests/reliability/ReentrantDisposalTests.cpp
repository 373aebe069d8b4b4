// A handler that releases the component while a pen of that component is
// failing to construct. The failing pen unregisters at once, and that flush
// dispatches the component's other queued events; a handler among them that
// deleted the manager and the notifier there would leave the flush, the
// half-built pen and the manager's OnNewPen going on with deleted objects.
// The component sees the flush and posts the release to its own window
// instead, as it does from another thread.
#include <cstdint>
#include <utility>

#include "FaultSweep.h"
#include "QelTest.h"
#include "component/QelNetNative.h"

namespace {

// Made through the C ABI as the public class makes it, so that it lives in
// the component's own module.
void* g_component = nullptr;
int g_newPens = 0;
// Pen handles open when the handler's release began, and when it returned.
std::uint32_t g_pensOpenBeforeRelease = 0;
std::uint32_t g_pensOpenAfterRelease = 0;

// As the public class disposes from inside a handler.
std::int32_t QELNET_CALL ReleaseOnNewPen() {
    ++g_newPens;
    if (g_component == nullptr) {
        return 0;
    }
    g_pensOpenBeforeRelease = QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN);
    EXPECT_EQ(QelNet_Release(std::exchange(g_component, nullptr), nullptr), QELNET_OK);
    g_pensOpenAfterRelease = QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN);
    return 0;
}

class ReentrantDisposal : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_newPens = 0;
        g_pensOpenBeforeRelease = 0;
        g_pensOpenAfterRelease = 0;
        const QelNetForwarders forwarders{&ReleaseOnNewPen, nullptr, nullptr, nullptr};
        ASSERT_EQ(QelNet_SetForwarders(&forwarders), QELNET_OK);
        ASSERT_EQ(QelNet_Create(&g_component, nullptr, nullptr, nullptr, nullptr), QELNET_OK);
    }

    void TearDown() override {
        EXPECT_EQ(QelNet_Release(std::exchange(g_component, nullptr), nullptr), QELNET_OK);
        QelNet_SetForwarders(nullptr);
        QelTest::TearDown();
    }
};

TEST_F(ReentrantDisposal, HandlerReleasingInsideAFailingPenConstructionDefersTheRelease) {
    ASSERT_EQ(QelSim_AddPen(1, "first", 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(2, "second", 1), QEL_OK);
    // The first pen's identifier is refused: its construction unregisters,
    // which dispatches the second pen's announcement, whose handler releases.
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_DEVICE, 1), QEL_OK);

    sweep::Pump();

    EXPECT_EQ(g_newPens, 1);
    EXPECT_EQ(g_pensOpenAfterRelease, g_pensOpenBeforeRelease) << "released below the flush";
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1) << "the second pen was released by the teardown";
}

TEST_F(ReentrantDisposal, HandlerReleasingOutsideAFlushReleasesAtOnce) {
    ASSERT_EQ(QelSim_AddPen(1, "first", 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(2, "second", 1), QEL_OK);

    sweep::Pump();

    // The second announcement, dispatched while the first pen unregisters in
    // the manager's deletion, is tracked and deleted in the same walk.
    EXPECT_EQ(g_newPens, 2);
    EXPECT_NE(g_pensOpenBeforeRelease, 0u);
    EXPECT_EQ(g_pensOpenAfterRelease, 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 2);
}

} // namespace
