// The library at scale: a steady stream of posts allocates nothing, and
// unrelated pens posted to from several threads at once each keep their order.
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "CountingAllocation.h"
#include "PenFixture.h"

namespace {

using QelScale = QelPenTest;

constexpr uint64_t kPenId = 1;
constexpr uint32_t kPlainEvent = 105;

struct SPostKind {
    const char* m_name;
    // Makes the pen post one notification to each of its registrations.
    std::function<void(QEL_HANDLE pen, QEL_HANDLE buffer, uint32_t round)> m_post;
};

// Takes the one notification waiting and closes its event, as a receiver does,
// through calls that allocate nothing themselves.
bool TakeAndClose(const CTestWindow& window) {
    MSG msg{};
    if (!PeekMessageA(&msg, static_cast<HWND>(window.Handle()), CTestWindow::kMessage, CTestWindow::kMessage,
                      PM_REMOVE)) {
        return false;
    }
    return QEL_CloseHandle(reinterpret_cast<QEL_HANDLE>(msg.wParam)) == QEL_OK;
}

TEST_F(QelScale, ASteadyStreamOfPostsAllocatesNothing) {
    if (!qelcoretest::kAllocationsCountedInModules) {
        GTEST_SKIP() << "the library's allocations are not counted in this program on this system";
    }
    const std::vector<SPostKind> kinds = {
        {"pen event", [](QEL_HANDLE, QEL_HANDLE, uint32_t round) { QelSim_PenEvent(kPenId, kPlainEvent, round, 0); }},
        {"event posted by handle",
         [](QEL_HANDLE pen, QEL_HANDLE, uint32_t round) {
             QelSim_PostEvent(pen, kPlainEvent, round, 0, QELSIM_PARAM1_VALUE);
         }},
        {"reconnection", [](QEL_HANDLE, QEL_HANDLE, uint32_t round) { QelSim_ReconnectPen(kPenId, 1 + round % 3); }},
        {"write acknowledgement", [](QEL_HANDLE pen, QEL_HANDLE buffer, uint32_t) { QEL_PenWrite(pen, buffer); }},
    };
    QEL_HANDLE pen = AddPen(kPenId);
    QEL_HANDLE registration = Register(pen, 1);
    QEL_HANDLE buffer = nullptr;
    ASSERT_EQ(QEL_CreateBuffer(7, 16, &buffer), QEL_OK);
    for (const SPostKind& kind : kinds) {
        // The first rounds grow the pools, the handle table and the window's
        // queue to what the stream needs; from then on nothing is allocated.
        constexpr uint32_t kWarmUp = 64;
        constexpr uint32_t kCounted = 256;
        for (uint32_t round = 0; round < kWarmUp; ++round) {
            kind.m_post(pen, buffer, round);
            ASSERT_TRUE(TakeAndClose(m_window)) << kind.m_name;
        }
        const uint64_t before = qelcoretest::AllocationsOnThisThread();
        uint32_t delivered = 0;
        for (uint32_t round = 0; round < kCounted; ++round) {
            kind.m_post(pen, buffer, round);
            delivered += TakeAndClose(m_window);
        }
        EXPECT_EQ(qelcoretest::AllocationsOnThisThread() - before, 0u) << kind.m_name;
        EXPECT_EQ(delivered, kCounted) << kind.m_name;
    }
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    Close({buffer, registration, pen});
}

// Each thread changes its own pen's connection back and forth; every pen's
// notifications arrive in the order made (the library numbers event handles
// in that order) and end with the pen's last change.
TEST_F(QelScale, UnrelatedPensPostedToAtOnceEachKeepTheirOrder) {
    constexpr int kPens = 4;
    constexpr uint32_t kRounds = 500;
    std::vector<std::pair<QEL_HANDLE, QEL_HANDLE>> pens; // pen, registration
    for (int i = 0; i < kPens; ++i) {
        QEL_HANDLE pen = AddPen(kPenId + static_cast<uint64_t>(i));
        pens.emplace_back(pen, Register(pen, 100 + i));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPens; ++i) {
        threads.emplace_back([&failures, id = kPenId + static_cast<uint64_t>(i)] {
            for (uint32_t round = 0; round < kRounds; ++round) {
                failures += QelSim_DisconnectPen(id) != QEL_OK;
                failures += QelSim_ReconnectPen(id, 2 + round) != QEL_OK;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(failures.load(), 0);

    std::map<LPARAM, std::vector<SNotice>> byPen;
    for (const SNotice& notice : m_window.Take()) {
        byPen[notice.context].push_back(notice);
    }
    ASSERT_EQ(byPen.size(), static_cast<std::size_t>(kPens));
    for (const auto& [context, notices] : byPen) {
        ASSERT_EQ(notices.size(), static_cast<std::size_t>(2 * kRounds)) << context;
        for (std::size_t i = 0; i < notices.size(); ++i) {
            const uint32_t expected = i % 2 == 0 ? QEL_EVENT_PEN_DISCONNECT : QEL_EVENT_PEN_RECONNECT;
            ASSERT_EQ(notices[i].event, expected) << context << " notification " << i;
        }
        EXPECT_EQ(notices.back().param1, 2 + kRounds - 1) << context;
    }
    for (const auto& [pen, registration] : pens) {
        Close({registration, pen});
    }
}

} // namespace
