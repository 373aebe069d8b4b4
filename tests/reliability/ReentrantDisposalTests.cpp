// A handler that disposes the component while a pen of that component is
// failing to construct. The failing pen unregisters at once, and that flush
// dispatches the component's other queued events; when one of their handlers
// deletes the manager and the notifier, the flush, the half-built pen and the
// manager's OnNewPen go on with deleted objects (heap-use-after-free under
// AddressSanitizer). Disabled until the component defers such a disposal
// (run with --gtest_also_run_disabled_tests to see it).
#include <utility>

#include "FaultSweep.h"
#include "Net/LManager.h"
#include "QelTest.h"
#include "qel/CEventNotifier.h"
#include "qel/Manager.h"

namespace {

qel::CEventNotifier* g_pNotifier = nullptr;
LManager* g_pManager = nullptr;
int g_newPens = 0;

// As the public class disposes from inside a handler.
void DisposeOnNewPen() {
    ++g_newPens;
    delete std::exchange(g_pManager, nullptr);
    g_pNotifier->Destroy();
    delete std::exchange(g_pNotifier, nullptr);
}

class ReentrantDisposal : public QelTest {};

TEST_F(ReentrantDisposal, DISABLED_HandlerDisposingDuringAFailingPenConstructionTouchesNothingDeleted) {
    g_newPens = 0;
    g_pNotifier = new qel::CEventNotifier();
    ASSERT_TRUE(g_pNotifier->Create(GetModuleHandleA(nullptr)));
    g_pManager = new LManager(qel::Manager(false), *g_pNotifier);
    g_pManager->SetPenCallbacks(&DisposeOnNewPen, nullptr, nullptr);
    g_pManager->Populate();
    ASSERT_EQ(QelSim_AddPen(1, "first", 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(2, "second", 1), QEL_OK);
    // The first pen's identifier is refused: its construction unregisters,
    // which dispatches the second pen's announcement, whose handler disposes.
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_DEVICE, 1), QEL_OK);

    sweep::Pump();

    EXPECT_EQ(g_newPens, 1);
    EXPECT_EQ(g_pManager, nullptr);
}

} // namespace
