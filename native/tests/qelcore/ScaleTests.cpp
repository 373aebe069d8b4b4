// The library at scale: a steady stream of posts allocates nothing; unrelated
// pens posted to from several threads at once each keep their order; and what
// the one library lock used to make atomic still is, with a lock per object.
#include <atomic>
#include <cstring>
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

// Takes the one notification waiting and closes its event and the buffer it
// may carry, as a receiver does, through calls that allocate nothing themselves.
bool TakeAndClose(const CTestWindow& window) {
    MSG msg{};
    if (!PeekMessageA(&msg, static_cast<HWND>(window.Handle()), CTestWindow::kMessage, CTestWindow::kMessage,
                      PM_REMOVE)) {
        return false;
    }
    auto* const hEvent = reinterpret_cast<QEL_HANDLE>(msg.wParam);
    _QEL_EVENT* record = nullptr;
    if (QEL_EventPtr(hEvent, &record) != QEL_OK || record == nullptr) {
        return false;
    }
    uint32_t code = 0;
    uint32_t carried = 0;
    std::memcpy(&code, &record->event, sizeof code);
    std::memcpy(&carried, &record->param1, sizeof carried);
    const bool closed = code != QEL_EVENT_RAW_DATA || QEL_CloseHandle(AsHandle(carried)) == QEL_OK;
    return QEL_CloseHandle(hEvent) == QEL_OK && closed;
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
        // Its buffer is the receiver's, closed with the event here.
        {"raw data",
         [](QEL_HANDLE, QEL_HANDLE, uint32_t round) {
             const uint8_t bytes[64] = {static_cast<uint8_t>(round)};
             QelSim_SendRawData(kPenId, bytes, sizeof bytes, 0);
         }},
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

// The pens present and the managers' populated state are read together: a
// pen added while a manager populates is announced to it once, by the one or
// the other.
TEST_F(QelScale, APenAddedWhileAManagerPopulatesIsAnnouncedToItOnce) {
    constexpr intptr_t kLateContext = 0x4C;
    constexpr uint64_t kPens = 400;
    QEL_HANDLE late = nullptr;
    ASSERT_EQ(QEL_Manager(0, &late), QEL_OK);
    QEL_HANDLE lateRegistration = Register(late, kLateContext);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread adding([&failures, &done] {
        for (uint64_t id = 1; id <= kPens; ++id) {
            failures += QelSim_AddPen(id, "Pen", 1) != QEL_OK;
        }
        done = true;
    });
    while (QelSim_PenCount() < kPens / 2 && !done) {
        std::this_thread::yield();
    }
    ASSERT_EQ(QEL_ManagerPopulate(late), QEL_OK);
    adding.join();
    ASSERT_EQ(failures.load(), 0);

    std::map<uint64_t, int> announcedToLate;
    std::size_t announcedToFirst = 0;
    for (const SNotice& notice : m_window.Take()) {
        ASSERT_EQ(notice.event, static_cast<uint32_t>(QEL_EVENT_NEW_PEN));
        const QEL_HANDLE pen = AsHandle(notice.param1);
        if (notice.context == kLateContext) {
            QEL_HANDLE id = nullptr;
            uint64_t number = 0;
            ASSERT_EQ(QEL_PenId(pen, &id), QEL_OK);
            ASSERT_EQ(QEL_IdToNum(id, &number), QEL_OK);
            ++announcedToLate[number];
            Close({id});
        } else {
            ++announcedToFirst;
        }
        Close({pen});
    }
    EXPECT_EQ(announcedToFirst, kPens);
    EXPECT_EQ(announcedToLate.size(), kPens);
    for (const auto& [number, times] : announcedToLate) {
        EXPECT_EQ(times, 1) << "pen " << number;
    }
    Close({lateRegistration, late});
}

// Each thread keeps a few free blocks of its own; one that ends hands them
// back, so that the threads that come after it find them in the pools.
TEST_F(QelScale, AThreadThatEndsLeavesItsFreeBlocksToTheNext) {
    if (!qelcoretest::kAllocationsCountedInModules) {
        GTEST_SKIP() << "the library's allocations are not counted in this program on this system";
    }
    // More events at once than a thread keeps blocks for.
    constexpr uint32_t kHeld = 64;
    const uint8_t bytes[64] = {};
    const auto sendHeldAndClose = [&bytes](const CTestWindow& window) {
        for (uint32_t i = 0; i < kHeld; ++i) {
            QelSim_SendRawData(kPenId, bytes, sizeof bytes, 0);
        }
        uint32_t delivered = 0;
        for (uint32_t i = 0; i < kHeld; ++i) {
            delivered += TakeAndClose(window);
        }
        return delivered;
    };
    QEL_HANDLE pen = AddPen(kPenId);
    uint32_t deliveredThere = 0;
    std::thread([&] {
        const CTestWindow window;
        QEL_HANDLE registration = nullptr;
        if (QEL_RegisterNotification(pen, window.Handle(), CTestWindow::kMessage, 1, &registration) == QEL_OK) {
            deliveredThere = sendHeldAndClose(window);
            QEL_CloseHandle(registration);
        }
    }).join();
    ASSERT_EQ(deliveredThere, kHeld);

    QEL_HANDLE registration = Register(pen, 1);
    // This thread's queue grows to hold them, and what a first post on a
    // thread makes is made, first: only the library's blocks are counted.
    for (uint32_t i = 0; i < kHeld; ++i) {
        ASSERT_TRUE(PostMessageA(static_cast<HWND>(m_window.Handle()), CTestWindow::kMessage, 0, 0));
    }
    m_window.Discard();
    QelSim_SendRawData(kPenId, bytes, sizeof bytes, 0);
    ASSERT_TRUE(TakeAndClose(m_window));
    const uint64_t before = qelcoretest::AllocationsOnThisThread();
    const uint32_t delivered = sendHeldAndClose(m_window);
    EXPECT_EQ(qelcoretest::AllocationsOnThisThread() - before, 0u);
    EXPECT_EQ(delivered, kHeld);
    Close({registration, pen});
}

// A removal and posts to the pen from another thread: the removal's
// disconnection is the last notification the pen's registration gets, and
// every later post is refused as for a pen that is not there.
TEST_F(QelScale, NothingIsPostedForAPenAfterItsRemoval) {
    QEL_HANDLE pen = AddPen(kPenId);
    QEL_HANDLE registration = Register(pen, 1);
    std::atomic<bool> posted{false};
    std::atomic<bool> refused{false};
    std::thread posting([&posted, &refused] {
        uint32_t round = 0;
        while (QelSim_PenEvent(kPenId, kPlainEvent, ++round, 0) == QEL_OK) {
            posted = true;
        }
        refused = true;
    });
    while (!posted && !refused) {
        std::this_thread::yield();
    }
    ASSERT_EQ(QelSim_RemovePen(kPenId), QEL_OK);
    posting.join();

    const std::vector<SNotice> notices = m_window.Take();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.back().event, static_cast<uint32_t>(QEL_EVENT_PEN_DISCONNECT));
    for (std::size_t i = 0; i + 1 < notices.size(); ++i) {
        ASSERT_EQ(notices[i].event, kPlainEvent) << i;
    }
    Close({registration, pen});
}

} // namespace
