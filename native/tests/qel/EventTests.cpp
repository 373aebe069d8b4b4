// CEvent: the owner of one event handle and reader of its record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "NotificationSupport.h"
#include "TextQueryTest.h"
#include "qel/CException.h"

using qel::CEvent;
using qel::CException;
using namespace qeltest;

namespace {

// Hands out raw event handles as the library delivers them: an item is
// registered for a plain window, and each posted event is taken off the queue.
class CRawEvents {
public:
    CRawEvents() {
        WNDCLASSA wndClass{};
        if (!GetClassInfoA(ThisModule(), kClass, &wndClass)) {
            wndClass.lpfnWndProc = DefWindowProcA;
            wndClass.hInstance = ThisModule();
            wndClass.lpszClassName = kClass;
            EXPECT_NE(RegisterClassA(&wndClass), 0);
        }
        m_hWnd = CreateWindowExA(0, kClass, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, ThisModule(), nullptr);
        m_hItem = NewItem(1);
        EXPECT_EQ(QEL_RegisterNotification(m_hItem, m_hWnd, kNotification, 0, &m_hRegistration), QEL_OK);
    }
    ~CRawEvents() {
        QEL_CloseHandle(m_hRegistration);
        QEL_CloseHandle(m_hItem);
        DestroyWindow(m_hWnd);
    }

    // A new event handle that the caller owns.
    void* Next(std::uint32_t code = 7, std::uint32_t param1 = 0, std::uint32_t param2 = 0) {
        EXPECT_EQ(QelSim_PostEvent(m_hItem, code, param1, param2, QELSIM_PARAM1_VALUE), QEL_OK);
        MSG msg{};
        EXPECT_TRUE(PeekMessageA(&msg, m_hWnd, kNotification, kNotification, PM_REMOVE));
        return reinterpret_cast<void*>(msg.wParam);
    }

private:
    static constexpr const char* kClass = "QelTests::RawEvents";
    HWND m_hWnd = nullptr;
    void* m_hItem = nullptr;
    void* m_hRegistration = nullptr;
};

class EventTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        m_source.emplace();
    }
    void TearDown() override {
        m_source.reset();
        QelTest::TearDown();
    }

    std::optional<CRawEvents> m_source;
};

TEST_F(EventTest, RecordAtAnOddAddressIsReadFieldByField) {
    QelSim_SetOddRecords(1);
    CEvent event(m_source->Next(0x11223344u, 0x55667788u, 0x99AABBCCu));

    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(event.operator->()) % 2, 1u);
    // Copied out by value: a reference to a packed field would assume alignment.
    const std::uint32_t code = event->event;
    const std::uint32_t param1 = event->param1;
    const std::uint32_t param2 = event->param2;
    EXPECT_EQ(code, 0x11223344u);
    EXPECT_EQ(param1, 0x55667788u);
    EXPECT_EQ(param2, 0x99AABBCCu);
}

TEST_F(EventTest, NullHandleRaisesWithoutLibraryCall) {
    const auto callsBefore = QelSim_TotalCalls();
    EXPECT_EQ(CodeOf([] { CEvent event(nullptr); }), qel::kInvalidHandleCode);
    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
}

TEST_F(EventTest, CopyOwnsItsOwnHandleAndRecord) {
    auto original = std::make_unique<CEvent>(m_source->Next(103, 4, 5));
    CEvent copy(*original);
    EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(*original));

    original.reset();
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 1u);
    EXPECT_EQ(copy->event, 103u);
    EXPECT_EQ(copy->param1, 4u);
    EXPECT_EQ(copy->param2, 5u);
}

TEST_F(EventTest, AssignmentClosesTheOldHandleAndReadsTheNewRecord) {
    CEvent target(m_source->Next(1, 10, 11));
    const CEvent source(m_source->Next(2, 20, 21));
    void* hOld = target;

    target = source;

    EXPECT_NE(static_cast<void*>(target), hOld);
    EXPECT_NE(static_cast<void*>(target), static_cast<void*>(source));
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 2u);
    EXPECT_EQ(target->event, 2u);
    EXPECT_EQ(target->param1, 20u);
    EXPECT_EQ(target->param2, 21u);
}

TEST_F(EventTest, SelfAssignmentOnlyFetchesTheRecordAgain) {
    CEvent event(m_source->Next(5, 6, 7));
    void* hHeld = event;
    const auto fetches = QelSim_CallCount("QEL_EventPtr");
    const auto closes = QelSim_CallCount("QEL_CloseHandle");
    const auto duplicates = QelSim_CallCount("QEL_DuplicateHandle");

    const CEvent& alias = event;
    event = alias;

    EXPECT_EQ(QelSim_CallCount("QEL_EventPtr"), fetches + 1);
    EXPECT_EQ(QelSim_CallCount("QEL_CloseHandle"), closes);
    EXPECT_EQ(QelSim_CallCount("QEL_DuplicateHandle"), duplicates);
    EXPECT_EQ(static_cast<void*>(event), hHeld);
    EXPECT_EQ(event->param2, 7u);
}

// A record fetch that fails: every way of taking a handle raises the library's
// code, leaves no handle behind that no object owns, and leaves no pointer
// into the record of a handle that is no longer held.
TEST_F(EventTest, FailedRecordFetchRaisesAndLeavesNoStrayHandle) {
    static constexpr std::int32_t kFailure = QEL_E_NO_MEMORY;
    struct SCase {
        const char* name;
        std::function<void(CRawEvents&)> run;
    };
    const SCase cases[] = {
        {"construction closes the handle it took",
         [](CRawEvents& events) {
             void* hEvent = events.Next();
             QelSim_FailNext("QEL_EventPtr", kFailure, 1);
             EXPECT_EQ(CodeOf([&] { CEvent event(hEvent); }), kFailure);
         }},
        {"copy closes the duplicate it made",
         [](CRawEvents& events) {
             const CEvent original(events.Next());
             QelSim_FailNext("QEL_EventPtr", kFailure, 1);
             EXPECT_EQ(CodeOf([&] { CEvent copy(original); }), kFailure);
             EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 1u);
         }},
        {"assignment keeps the new handle without a record",
         [](CRawEvents& events) {
             CEvent target(events.Next());
             const CEvent source(events.Next());
             QelSim_FailNext("QEL_EventPtr", kFailure, 1);
             EXPECT_EQ(CodeOf([&] { target = source; }), kFailure);
             EXPECT_NE(static_cast<void*>(target), static_cast<void*>(source));
             EXPECT_EQ(target.operator->(), nullptr);
         }},
        {"self-assignment keeps the handle without a record",
         [](CRawEvents& events) {
             CEvent event(events.Next());
             void* hHeld = event;
             QelSim_FailNext("QEL_EventPtr", kFailure, 1);
             const CEvent& alias = event;
             EXPECT_EQ(CodeOf([&] { event = alias; }), kFailure);
             EXPECT_EQ(static_cast<void*>(event), hHeld);
             EXPECT_EQ(event.operator->(), nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*m_source);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 0u);
    }
}

TEST_F(EventTest, AssignmentWhoseDuplicateFailsHoldsNoRecord) {
    CEvent target(m_source->Next());
    const CEvent source(m_source->Next());
    QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);

    EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_NO_MEMORY);
    EXPECT_EQ(target.operator->(), nullptr);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 1u);
}

// Description follows the two-call text convention; the text itself is the
// library's, so each case is compared with what the library reports.
TEST_F(EventTest, DescriptionTakesTheReportedLength) {
    struct SCase {
        const char* name;
        std::function<void()> inject;
        std::uint32_t expectedLength;
    };
    const SCase cases[] = {
        {"length 0 empties a longer string", [] { QelSim_TextLengthNext("QEL_EventDescription", 0, QEL_OK); }, 0},
        {"a longer string is shortened", [] { QelSim_TextLengthNext("QEL_EventDescription", 3, QEL_OK); }, 3},
        {"a failing length query is not reported",
         [] { QelSim_TextLengthNext("QEL_EventDescription", 4, QEL_E_OTHER); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected(c.expectedLength, 'x');
        ASSERT_EQ(QEL_EventDescription(102, 1, 2, expected.data(), c.expectedLength, nullptr), QEL_OK);
        std::string description(64, 'x');
        c.inject();
        CEvent::Description(102, 1, 2, description);
        EXPECT_EQ(description, expected);
    }
}

TEST_F(EventTest, DescriptionIsTheLibrarysText) {
    std::uint32_t length = 0;
    QEL_EventDescription(100, 2, 0, nullptr, 0, &length);
    std::string expected(length, '\0');
    ASSERT_EQ(QEL_EventDescription(100, 2, 0, expected.data(), length, nullptr), QEL_OK);
    ASSERT_GT(length, 0u);

    std::string description = "previous";
    CEvent::Description(100, 2, 0, description);
    EXPECT_EQ(description, expected);
}

TEST_F(EventTest, DescriptionRaisesWhenTheFillFails) {
    QelSim_TextLengthNext("QEL_EventDescription", 5, QEL_OK);
    QelSim_FailNthCall(2, QEL_E_DEVICE);
    std::string description;

    EXPECT_EQ(CodeOf([&] { CEvent::Description(1, 2, 3, description); }), QEL_E_DEVICE);
    EXPECT_EQ(description.size(), 5u);
}

} // namespace

namespace {

const TextSource kEventDescription{"EventDescription", "QEL_EventDescription",
                                   [](const qel::CId&, std::string& text) { CEvent::Description(100, 2, 0, text); },
                                   [](const qel::CId&) {
                                       return WholeText([](char* buffer, std::uint32_t size, std::uint32_t* length) {
                                           return QEL_EventDescription(100, 2, 0, buffer, size, length);
                                       });
                                   }};

} // namespace

INSTANTIATE_TEST_SUITE_P(EventDescription, TextQueryTest, ::testing::Values(kEventDescription), TextSourceName);
