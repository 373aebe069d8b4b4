// Destroying the tracking manager: every pen goes, in list order, also the
// pens announced while the pens are being deleted, and a failing pen does
// not strand the ones after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "NetTestSupport.h"
#include "qel/CException.h"

using namespace nettest;

namespace {

// Pens tracked before the destruction, and whether a new-pen announcement is
// still queued for the manager when it begins.
struct SDestructionCase {
    std::uint32_t m_pens;
    bool m_announcementQueued;
    std::int32_t m_expectedPenCloses;
    std::vector<SCall> m_expectedCalls;
};

std::ostream& operator<<(std::ostream& os, const SDestructionCase& c) {
    return os << c.m_pens << "_pens" << (c.m_announcementQueued ? "_announcement_queued" : "");
}

class ManagerDestruction : public LManagerTest, public ::testing::WithParamInterface<SDestructionCase> {};

TEST_P(ManagerDestruction, DeletesEveryPenAlsoThoseAnnouncedMeanwhile) {
    const SDestructionCase& c = GetParam();
    Open();
    for (std::uint32_t i = 1; i <= c.m_pens; ++i) {
        AddPen(i, 3);
    }
    g_calls.clear();
    if (c.m_announcementQueued) {
        ASSERT_EQ(QelSim_AddPen(0x99, "late", 3), QEL_OK);
    }
    DeleteManager();
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), c.m_expectedPenCloses);
    EXPECT_EQ(g_calls, c.m_expectedCalls);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

// With pens, the first pen's unregistration delivers the queued announcement,
// so the late pen is made, tracked and deleted too; without pens, the
// manager's own unregistration discards it unmade.
INSTANTIATE_TEST_SUITE_P(Cases, ManagerDestruction,
                         ::testing::Values(SDestructionCase{3, false, 3, {}},
                                           SDestructionCase{3, true, 4, {{"An", 0, 0}}},
                                           SDestructionCase{0, true, 0, {}}));

TEST_F(LManagerTest, CallbacksDuringDestructionSeeOnlyPensNotYetDeleted) {
    Open();
    for (std::uint64_t penId : {1u, 2u, 3u}) {
        AddPen(penId, 3);
    }
    g_calls.clear();
    // Queued for the later pens: delivered while the first pen is deleted,
    // when it is no longer in the list, and pen 2 after pen 3.
    ASSERT_EQ(QelSim_DisconnectPen(3), QEL_OK);
    ASSERT_EQ(QelSim_DisconnectPen(2), QEL_OK);
    // Observed through the manager under destruction.
    delete std::exchange(m_pManager, nullptr);
    g_pObserved = nullptr;
    EXPECT_EQ(g_calls, (std::vector<SCall>{{"Ad", 1, 2}, {"Ad", 0, 0}}));
}

TEST_F(LManagerTest, FailingPenDeletionStillDeletesTheLaterPensAndRaisesAfterwards) {
    Open();
    for (std::uint64_t penId : {1u, 2u, 3u}) {
        AddPen(penId, 3);
    }
    // The first pen's registration refuses to close: that pen skips its
    // QEL_PenClose, the two after it do not.
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    LManager* pManager = std::exchange(m_pManager, nullptr);
    g_pObserved = nullptr;
    try {
        delete pManager;
        ADD_FAILURE() << "the failure was not raised";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_DEVICE);
    }
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), 2);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER), 0u);
}

} // namespace
