// A handler that disposes the component while a pen of that component is
// failing to construct. The failing pen unregisters at once, and that flush
// dispatches the component's other queued events; a handler among them that
// deleted the manager and the notifier there would leave the flush, the
// half-built pen and the manager's OnNewPen going on with deleted objects.
// The component asks QelNet_ReleaseMustWait first and, inside a flush, posts
// the teardown to its own window instead, as it does from another thread.
#include <cstdint>
#include <utility>

#include "FaultSweep.h"
#include "Net/QelNetNative.h"
#include "QelTest.h"

namespace {

// The component's native objects, made through the C ABI as the public class
// makes them, so that they live in the component's own module.
struct SComponent {
    void* notifier = nullptr;
    void* manager = nullptr;
    void* teardown = nullptr;
};

SComponent g_component;
int g_newPens = 0;
std::int32_t g_mustWait = -1;

// As the public class disposes from inside a handler.
std::int32_t QELNET_CALL DisposeOnNewPen() {
    ++g_newPens;
    if (g_component.manager == nullptr) {
        return 0;
    }
    EXPECT_EQ(QelNet_ReleaseMustWait(&g_mustWait), QELNET_OK);
    const auto component = std::exchange(g_component, SComponent{});
    std::int32_t code = 0;
    if (g_mustWait != 0) {
        std::int32_t posted = 0;
        EXPECT_EQ(QelNet_PostTeardown(component.teardown, component.manager, component.notifier, &posted, &code),
                  QELNET_OK);
        EXPECT_EQ(posted, 1);
        return 0;
    }
    EXPECT_EQ(QelNet_ManagerDelete(component.manager, &code), QELNET_OK);
    EXPECT_EQ(QelNet_NotifierDestroy(component.notifier, &code), QELNET_OK);
    EXPECT_EQ(QelNet_NotifierDelete(component.notifier, &code), QELNET_OK);
    EXPECT_EQ(QelNet_TeardownWindowDestroy(component.teardown, &code), QELNET_OK);
    return 0;
}

class ReentrantDisposal : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_newPens = 0;
        g_mustWait = -1;
        ASSERT_EQ(QelNet_SetForwarders(&DisposeOnNewPen, nullptr, nullptr), QELNET_OK);
        std::int32_t created = 0;
        std::int32_t code = 0;
        ASSERT_EQ(QelNet_NotifierCreate(&g_component.notifier, &created, &code), QELNET_OK);
        ASSERT_EQ(created, 1);
        ASSERT_EQ(QelNet_TeardownWindowCreate(&g_component.teardown, &code), QELNET_OK);
        ASSERT_EQ(QelNet_ManagerCreate(g_component.notifier, &g_component.manager, &code), QELNET_OK);
        ASSERT_EQ(QelNet_ManagerPopulate(g_component.manager, &code), QELNET_OK);
    }

    void TearDown() override {
        QelNet_SetForwarders(nullptr, nullptr, nullptr);
        QelTest::TearDown();
    }
};

TEST_F(ReentrantDisposal, HandlerDisposingInsideAFailingPenConstructionDefersTheRelease) {
    ASSERT_EQ(QelSim_AddPen(1, "first", 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(2, "second", 1), QEL_OK);
    // The first pen's identifier is refused: its construction unregisters,
    // which dispatches the second pen's announcement, whose handler disposes.
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_DEVICE, 1), QEL_OK);

    sweep::Pump();

    EXPECT_EQ(g_newPens, 1);
    EXPECT_EQ(g_mustWait, 1);
    EXPECT_EQ(g_component.manager, nullptr);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 1) << "the second pen was released by the teardown";
}

TEST_F(ReentrantDisposal, HandlerDisposingOutsideAFlushReleasesAtOnce) {
    ASSERT_EQ(QelSim_AddPen(1, "first", 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(2, "second", 1), QEL_OK);

    sweep::Pump();

    EXPECT_EQ(g_mustWait, 0);
    // The second announcement, dispatched while the first pen unregisters in
    // the manager's deletion, is tracked and deleted in the same walk.
    EXPECT_EQ(g_newPens, 2);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 2);
}

} // namespace
