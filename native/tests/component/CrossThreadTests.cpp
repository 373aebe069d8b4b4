// The component across threads, as applications meet it: pens act from the
// library's own thread while the creating thread dispatches and queries,
// releases are handed between threads or lost with their thread, and
// several threads make instances at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "NativeAbiSupport.h"

using namespace abitest;

namespace {

// Callback counts that the acting thread waits on while the creating
// thread's dispatch raises them.
std::array<std::atomic<int>, 3> g_dispatched{};

template <int Forwarder>
std::int32_t QELNET_CALL DispatchedForwarder() {
    g_dispatched[Forwarder].fetch_add(1);
    return 0;
}

// A bound on how long the acting thread waits for a dispatch, so that a lost
// event fails the test instead of hanging it.
bool AwaitDispatched(std::size_t forwarder, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_dispatched[forwarder].load() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class CrossThreadTest : public NativeAbiTest {
protected:
    void SetUp() override {
        NativeAbiTest::SetUp();
        for (auto& count : g_dispatched) {
            count.store(0);
        }
        const QelNetForwarders forwarders{&DispatchedForwarder<kNewPen>, &DispatchedForwarder<kDisconnect>,
                                          &DispatchedForwarder<kReconnect>, nullptr};
        ASSERT_EQ(QelNet_SetForwarders(&forwarders), QELNET_OK);
    }

    // What the creating thread does between two dispatches: asks for the
    // first connected pen and its values. A pen may leave at any moment, so
    // the library's "not connected" and "removed" are answers, not faults.
    void Query() {
        void* pen = FirstConnectedPen();
        if (pen == nullptr) {
            return;
        }
        std::uint8_t battery = 0;
        std::uint32_t free = 0;
        std::int32_t code = 0;
        for (const std::int32_t status : {QelNet_PenBatteryRemainingCapacity(pen, &battery, &code),
                                          QelNet_PenStrokesMemoryFree(pen, &free, &code)}) {
            if (status != QELNET_OK) {
                EXPECT_EQ(status, QELNET_E_LIBRARY);
                EXPECT_TRUE(code == QEL_E_NOT_CONNECTED || code == QEL_E_PEN_REMOVED) << code;
            }
        }
    }

    // Dispatches and queries until done is set and nothing is left queued.
    void DispatchAndQueryUntil(const std::atomic<bool>& done) {
        for (;;) {
            // Read before the dispatch: whatever was posted before done was
            // set is then dispatched by this round at the latest.
            const bool bDone = done.load();
            std::uint32_t dispatched = 0;
            QelNetBool quit = 0;
            ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
            ConnectedPens();
            Query();
            if (bDone && dispatched == 0) {
                return;
            }
            QelNetBool arrived = 0;
            ASSERT_EQ(QelNet_WaitMessage(5, &arrived), QELNET_OK);
        }
    }

    // Dispatches until the handed-over release has released the manager and done is set.
    static void DispatchUntilReleased(const std::atomic<bool>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load() || QelSim_OpenHandlesOfKind(QELSIM_KIND_MANAGER) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the handed-over release never ran";
            QelNetBool arrived = 0;
            ASSERT_EQ(QelNet_WaitMessage(5, &arrived), QELNET_OK);
            Pump();
        }
    }
};

constexpr int kPens = 24;

std::uint64_t PenNumber(int i) { return 0x100 + static_cast<std::uint64_t>(i); }

// Every third pen is removed after its reconnection.
bool Removed(int i) { return i % 3 == 0; }

TEST_F(CrossThreadTest, PensActingFromTheLibraryThreadReachTheCreatingThreadBetweenItsQueries) {
    Open();
    QelSim_SetAsync(1);
    std::atomic<bool> acted{false};
    std::atomic<bool> failed{false};
    std::thread actor([&] {
        // Each step waits for the previous one's dispatch: a pen whose
        // announcement is still queued has no registration for its events yet.
        for (int i = 0; i < kPens && !failed.load(); ++i) {
            const std::uint64_t id = PenNumber(i);
            const std::uint8_t bytes[] = {1, 2, 3};
            const bool ok =
                QelSim_AddPen(id, "pen", 3) == QEL_OK && AwaitDispatched(kNewPen, i + 1) &&
                QelSim_SetPenValue(id, "BatteryRemainingCapacity", 40u + static_cast<unsigned>(i)) == QEL_OK &&
                QelSim_SendRawData(id, bytes, sizeof bytes, 1) == QEL_OK && QelSim_DisconnectPen(id) == QEL_OK &&
                AwaitDispatched(kDisconnect, i + 1) && QelSim_ReconnectPen(id, 2) == QEL_OK &&
                AwaitDispatched(kReconnect, i + 1) && (!Removed(i) || QelSim_RemovePen(id) == QEL_OK);
            failed.store(!ok);
        }
        QelSim_WaitIdle();
        acted.store(true);
    });
    DispatchAndQueryUntil(acted);
    actor.join();
    ASSERT_FALSE(failed.load());

    EXPECT_EQ(g_dispatched[kNewPen].load(), kPens);
    // A removed pen is disconnected once more, by its removal.
    EXPECT_EQ(g_dispatched[kDisconnect].load(), kPens + (kPens + 2) / 3);
    EXPECT_EQ(g_dispatched[kReconnect].load(), kPens);
    EXPECT_EQ(ConnectedPens(), static_cast<std::uint32_t>(kPens - (kPens + 2) / 3));
}

TEST_F(CrossThreadTest, ReleaseHandedBackWhileTheLibraryThreadStillPostsLeavesNothingOpen) {
    Open();
    for (int i = 0; i < kPens; ++i) {
        ASSERT_EQ(QelSim_AddPen(PenNumber(i), "pen", 3), QEL_OK);
    }
    Pump();
    QelSim_SetAsync(1);

    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread finaliser([&, component = std::exchange(m_component, nullptr)] {
        constexpr int kRounds = 40;
        for (int round = 0; round < kRounds; ++round) {
            // As the finaliser would, halfway through the pens' comings and goings.
            if (round == kRounds / 2 && QelNet_Release(component, nullptr) != QELNET_OK) {
                failed.store(true);
            }
            const std::uint64_t id = PenNumber(round % kPens);
            if (QelSim_DisconnectPen(id) != QEL_OK || QelSim_ReconnectPen(id, 2) != QEL_OK ||
                QelSim_PenError(id, QEL_E_DEVICE) != QEL_OK) {
                failed.store(true);
            }
        }
        done.store(true);
    });
    DispatchUntilReleased(done);
    finaliser.join();
    ASSERT_FALSE(failed.load());
    QelSim_WaitIdle();
    Pump();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), kPens);
}

// Each thread makes an instance of its own at the same moment, the first ones
// of the process among them; one pen is then announced to all of them.
TEST_F(CrossThreadTest, InstancesMadeOnSeveralThreadsAtOnceEachServeTheirOwnThread) {
    constexpr int kThreads = 4;
    std::atomic<int> starting{kThreads};
    std::atomic<int> built{0};
    std::atomic<bool> penAdded{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            starting.fetch_sub(1);
            while (starting.load() != 0) {
                std::this_thread::yield();
            }
            void* component = nullptr;
            std::int32_t code = 0;
            const bool bBuilt = QelNet_Create(&component, nullptr, &code, nullptr, nullptr) == QELNET_OK;
            built.fetch_add(1);
            std::uint32_t connected = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (bBuilt && connected == 0 && std::chrono::steady_clock::now() < deadline) {
                QelNetBool arrived = 0;
                std::uint32_t dispatched = 0;
                QelNetBool quit = 0;
                const bool bAdded = penAdded.load();
                if (QelNet_WaitMessage(5, &arrived) != QELNET_OK ||
                    QelNet_DispatchPending(&dispatched, &quit) != QELNET_OK ||
                    QelNet_ConnectedPens(component, &connected, &code) != QELNET_OK ||
                    (bAdded && dispatched == 0 && connected == 0)) {
                    break;
                }
            }
            if (!bBuilt || connected != 1) {
                failures.fetch_add(1);
            }
            // Released on its own thread.
            if (QelNet_Release(component, &code) != QELNET_OK) {
                failures.fetch_add(1);
            }
        });
    }
    while (built.load() != kThreads) {
        std::this_thread::yield();
    }
    EXPECT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    penAdded.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_dispatched[kNewPen].load(), kThreads);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), kThreads);
}

// Instances whose creating threads end without dispatching the releases
// handed to them, which they then perform as they end. Several threads then
// look for such releases at once, while one more releases the last instance,
// never handed over, only now: each instance is released exactly once.
TEST_F(CrossThreadTest, ReleasesLostWithTheirThreadsAreDoneOnceWhateverThreadsLookAtOnce) {
    constexpr int kInstances = 4;
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    std::array<void*, kInstances> instances{};
    std::atomic<int> failures{0};
    std::atomic<int> built{0};
    std::atomic<bool> handedOver{false};
    std::vector<std::thread> creators;
    for (void*& instance : instances) {
        creators.emplace_back([&, pInstance = &instance] {
            if (QelNet_Create(pInstance, nullptr, nullptr, nullptr, nullptr) != QELNET_OK) {
                failures.fetch_add(1);
            }
            Pump();
            built.fetch_add(1);
            // Ends without dispatching what is handed over meanwhile.
            while (!handedOver.load()) {
                std::this_thread::yield();
            }
        });
    }
    while (built.load() != kInstances) {
        std::this_thread::yield();
    }
    ASSERT_EQ(failures.load(), 0);
    ASSERT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), static_cast<std::uint32_t>(kInstances));
    for (std::size_t i = 1; i < instances.size(); ++i) {
        EXPECT_EQ(QelNet_Release(instances[i], nullptr), QELNET_OK);
    }
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_PEN), static_cast<std::uint32_t>(kInstances))
        << "released on a thread other than the living creating one";
    handedOver.store(true);
    for (std::thread& creator : creators) {
        creator.join();
    }
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), kInstances - 1) << "not released as their threads ended";

    std::atomic<int> starting{kInstances + 1};
    std::vector<std::thread> lookers;
    auto startTogether = [&starting] {
        starting.fetch_sub(1);
        while (starting.load() != 0) {
            std::this_thread::yield();
        }
    };
    for (int i = 0; i < kInstances; ++i) {
        lookers.emplace_back([&] {
            startTogether();
            if (QelNet_Release(nullptr, nullptr) != QELNET_OK) {
                failures.fetch_add(1);
            }
        });
    }
    lookers.emplace_back([&] {
        startTogether();
        // Its window is gone: released by this thread, or by a looker that
        // found it listed first.
        if (QelNet_Release(instances[0], nullptr) != QELNET_OK) {
            failures.fetch_add(1);
        }
    });
    for (std::thread& looker : lookers) {
        looker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_PenClose"), kInstances);
}

} // namespace
