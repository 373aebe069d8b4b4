// The library's background thread, and calls from many threads at once.
#include <atomic>
#include <thread>
#include <vector>

#include "PenFixture.h"

namespace {

using QelAsync = QelPenTest;

TEST_F(QelAsync, QueuedPenWorkIsPostedInOrderFromTheLibraryThread) {
    QelSim_SetAsync(1);
    ASSERT_EQ(QelSim_AddPen(1, "Pen", 1), QEL_OK);
    // Adding the pen is itself queued, so its announcement can be counted on only once the library
    // thread has run out of work.
    QelSim_WaitIdle();
    const std::vector<SNotice> announced = m_window.Take();
    ASSERT_EQ(announced.size(), 1u);
    // The announcement carries a pen handle that now belongs to the test, which closes it at the
    // end.
    QEL_HANDLE pen = AsHandle(announced[0].param1);
    QEL_HANDLE registration = Register(pen, 1);

    const uint8_t bytes[] = {9, 8, 7};
    ASSERT_EQ(QelSim_DisconnectPen(1), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(1, 2), QEL_OK);
    ASSERT_EQ(QelSim_SendRawData(1, bytes, sizeof bytes, 1), QEL_OK);
    ASSERT_EQ(QelSim_PenError(1, QEL_E_DEVICE), QEL_OK);
    // Queued without a look at the pen: an unknown one is found missing only later.
    ASSERT_EQ(QelSim_PenEvent(404, 107, 0, 0), QEL_OK);
    ASSERT_EQ(QelSim_PenEvent(1, 107, 5, 6), QEL_OK);
    QelSim_WaitIdle();

    const std::vector<SNotice> notices = m_window.Take();
    // Six calls were queued but five notices are expected: the event for the unknown pen 404
    // yields none and does not hold up the one behind it.
    const std::vector<uint32_t> expected = {QEL_EVENT_PEN_DISCONNECT, QEL_EVENT_PEN_RECONNECT, QEL_EVENT_RAW_DATA,
                                            QEL_EVENT_PEN_ERROR, 107};
    ASSERT_EQ(notices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notices[i].event, expected[i]) << i;
    }
    // The second notice is the reconnection, and its param1 is the connection value given to
    // QelSim_ReconnectPen.
    EXPECT_EQ(notices[1].param1, 2u);
    // Raw data arrives as a handle that the receiver has to close.
    EXPECT_EQ(QEL_CloseHandle(AsHandle(notices[2].param1)), QEL_OK);
    Close({registration, pen});
}

TEST_F(QelAsync, WriteAcknowledgementsComeLaterFromTheLibraryThread) {
    QEL_HANDLE pen = AddPen(1);
    QEL_HANDLE registration = Register(pen, 1);
    QEL_HANDLE buffer = nullptr;
    ASSERT_EQ(QEL_CreateBuffer(0x77, 3, &buffer), QEL_OK);
    // Switched on only after the pen, registration and buffer exist, so that the acknowledgement
    // is what the library thread is left to post.
    QelSim_SetAsync(1);
    ASSERT_EQ(QEL_PenWrite(pen, buffer), QEL_OK);
    QelSim_WaitIdle();
    const std::vector<SNotice> notices = m_window.Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].event, static_cast<uint32_t>(QEL_EVENT_WRITE_AK));
    EXPECT_EQ(notices[0].param1, 0x77u);
    Close({buffer, registration, pen});
}

TEST_F(QelAsync, NothingIsPostedForARegistrationOnceItsCloseHasReturned) {
    QEL_HANDLE source = nullptr;
    ASSERT_EQ(QelSim_CreateId(1, &source), QEL_OK);
    QEL_HANDLE registration = Register(source, 1);
    QelSim_SetAsync(1);
    // Enough posts that the close below is likely to fall among them; the test holds wherever it
    // falls.
    constexpr std::size_t kPosts = 500;
    for (std::size_t i = 0; i < kPosts; ++i) {
        ASSERT_EQ(QelSim_PostEvent(source, 5, static_cast<uint32_t>(i), 0, QELSIM_PARAM1_VALUE), QEL_OK);
    }
    // Closed while the library thread is still posting.
    ASSERT_EQ(QEL_CloseHandle(registration), QEL_OK);
    // Takes what was posted up to the close, so the second Take can see only what came later. How
    // many there are depends on timing, anything from 0 to 500, hence only an upper bound below.
    const std::size_t before = m_window.Take().size();
    QelSim_WaitIdle();
    EXPECT_TRUE(m_window.Take().empty()) << "posted after the close returned";
    EXPECT_LE(before, kPosts);
    Close({source});
}

TEST_F(QelAsync, ResetRunsWhatIsQueuedAndLeavesAFreshSynchronousLibrary) {
    QEL_HANDLE source = nullptr;
    ASSERT_EQ(QelSim_CreateId(1, &source), QEL_OK);
    // The registration handle is not kept, because the reset closes it along with every other open
    // handle.
    Register(source, 1);
    QelSim_SetAsync(1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(QelSim_PostEvent(source, 102, 0, 0, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    }
    QelSim_Reset();
    // The posted handles died with the reset; their messages are only noise now.
    m_window.Discard();
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    // Shows that the library is synchronous again: an unknown pen is refused at once, while a
    // queued call would have returned QEL_OK and found it missing later.
    EXPECT_EQ(QelSim_DisconnectPen(404), QEL_E_INVALID_ARG) << "still queuing after the reset";
    // The fixture's handles went with the reset as well.
    m_hManagerRegistration = nullptr;
    m_hManager = nullptr;
}

TEST_F(QelAsync, CallsFromManyThreadsKeepTheHandleTableConsistent) {
    QEL_HANDLE source = nullptr;
    ASSERT_EQ(QelSim_CreateId(1, &source), QEL_OK);
    QEL_HANDLE registration = Register(source, 1);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    // The threads only count failures, and the test judges the total after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, source] {
            for (int i = 0; i < kRounds; ++i) {
                QEL_HANDLE buffer = nullptr;
                QEL_HANDLE copy = nullptr;
                _QEL_BUFFER* record = nullptr;
                // The original buffer is closed before its copy is read, so the record must live
                // on through the duplicate and still hold this round's id. The chain stops at the
                // first failing call, so no later call uses a handle that was never made; a bad
                // round counts once.
                if (QEL_CreateBuffer(static_cast<uint32_t>(i), 8, &buffer) != QEL_OK ||
                    QEL_DuplicateHandle(buffer, &copy) != QEL_OK || QEL_CloseHandle(buffer) != QEL_OK ||
                    QEL_BufferPtr(copy, &record) != QEL_OK || record->id != static_cast<uint32_t>(i) ||
                    QEL_CloseHandle(copy) != QEL_OK ||
                    QelSim_PostEvent(source, 5, static_cast<uint32_t>(i), 0, QELSIM_PARAM1_VALUE) != QEL_OK) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Four threads of 200 rounds make 800 notices. Asynchronous posting is off here, so there is
    // no idle wait before taking them.
    EXPECT_EQ(m_window.Take().size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(QelSim_CallCount("QEL_CreateBuffer"), kThreads * kRounds);
    Close({registration, source});
}

// The library posts after releasing its lock, so that a receiver's calls do
// not wait for the post; the notifications must still arrive in the order in
// which the calls made them (the library numbers its handles in that order),
// or a receiver would end up believing a state that the pen has left.
TEST_F(QelAsync, NotificationsOfConcurrentCallersArriveInTheOrderTheyWereMade) {
    QEL_HANDLE pen = AddPen(1);
    QEL_HANDLE registration = Register(pen, 1);
    constexpr uint32_t kRounds = 2000;
    std::atomic<int> failures{0};
    std::thread disconnecting([&failures] {
        for (uint32_t i = 0; i < kRounds; ++i) {
            // Adds 1 for a failed call and 0 otherwise. The threads do not take turns, so a pen
            // may be disconnected several times in a row; each of those calls must succeed and
            // still be notified.
            failures += QelSim_DisconnectPen(1) != QEL_OK;
        }
    });
    std::thread reconnecting([&failures] {
        for (uint32_t i = 0; i < kRounds; ++i) {
            // Connection values run from 2 to 2001 without repeating, so the last notice can be
            // matched to exactly one reconnection.
            failures += QelSim_ReconnectPen(1, 2 + i) != QEL_OK;
        }
    });
    disconnecting.join();
    reconnecting.join();
    ASSERT_EQ(failures.load(), 0);

    // Takes the notices with their event handles still open, since the handle values give the
    // order; the loop at the end closes them.
    const std::vector<SNotice> notices = m_window.TakeOpen();
    ASSERT_EQ(notices.size(), static_cast<std::size_t>(2 * kRounds));
    std::size_t outOfOrder = 0;
    for (std::size_t i = 1; i < notices.size(); ++i) {
        // Counts each notice whose handle is lower than the one before it. Handles 5, 7, 6 would
        // give one such pair, and a single one fails the test.
        outOfOrder +=
            reinterpret_cast<uintptr_t>(notices[i].hEvent) < reinterpret_cast<uintptr_t>(notices[i - 1].hEvent);
    }
    EXPECT_EQ(outOfOrder, 0u);
    const SNotice& last = notices.back();
    // A disconnection is taken as connection 0, which is what the pen must report if that was its
    // last change. After a reconnection, param1 has to equal the pen's current value.
    const uint64_t announced = last.event == static_cast<uint32_t>(QEL_EVENT_PEN_RECONNECT) ? last.param1 : 0;
    uint64_t connection = 0;
    ASSERT_EQ(QelSim_GetPenValue(1, "Connection", &connection), QEL_OK);
    EXPECT_EQ(announced, connection) << "the last notification is not the pen's last change";
    for (const SNotice& notice : notices) {
        EXPECT_EQ(QEL_CloseHandle(notice.hEvent), QEL_OK);
    }
    Close({registration, pen});
}

} // namespace
