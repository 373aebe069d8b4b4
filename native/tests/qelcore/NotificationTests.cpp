// Registrations, posted events and their records, with a real window of the
// messaging layer as the receiver.
#include <cstring>
#include <string>
#include <vector>

#include "QelTest.h"
#include "TestWindow.h"

namespace {

// Adds a receiving window and two helpers to the base fixture. Handles returned by the helpers
// belong to the test, which has to close them. The window is a member, so it exists for the whole
// test body.
class QelNotifications : public QelTest {
protected:
    // Any object will do as the source of events; an identifier is the simplest.
    QEL_HANDLE MakeSource() {
        QEL_HANDLE h = nullptr;
        EXPECT_EQ(QelSim_CreateId(9, &h), QEL_OK);
        return h;
    }

    // All registrations made here share one window and one message number, so the context is what
    // tells their notices apart.
    QEL_HANDLE Register(QEL_HANDLE object, intptr_t context) {
        QEL_HANDLE registration = nullptr;
        EXPECT_EQ(QEL_RegisterNotification(object, m_window.Handle(), CTestWindow::kMessage, context, &registration),
                  QEL_OK);
        return registration;
    }

    CTestWindow m_window;
};

TEST_F(QelNotifications, EachRegistrationOfTheObjectGetsItsOwnEvent) {
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE alias = nullptr;
    ASSERT_EQ(QEL_DuplicateHandle(source, &alias), QEL_OK);
    // Registered through two different handles: both are the same object.
    QEL_HANDLE first = Register(source, 11);
    QEL_HANDLE second = Register(alias, 22);
    // One post makes one event for each registration of the object, here two, although it is
    // posted through just one of the two handles.
    ASSERT_EQ(QelSim_PostEvent(alias, 105, 0xAABBCCDD, 7, QELSIM_PARAM1_VALUE), QEL_OK);
    EXPECT_EQ(QelSim_EventsOutstanding(), 2u);

    // The event handles in these notices are still open, and the loop below closes them. Until
    // then both events count as outstanding.
    const std::vector<SNotice> notices = m_window.TakeOpen();
    ASSERT_EQ(notices.size(), 2u);
    // Notices are expected in the order of registration: 11 first, then 22.
    EXPECT_EQ(notices[0].context, 11);
    EXPECT_EQ(notices[1].context, 22);
    EXPECT_NE(notices[0].hEvent, notices[1].hEvent);
    for (const SNotice& notice : notices) {
        EXPECT_EQ(notice.event, 105u);
        EXPECT_EQ(notice.param1, 0xAABBCCDDu);
        EXPECT_EQ(notice.param2, 7u);
        EXPECT_EQ(QEL_CloseHandle(notice.hEvent), QEL_OK);
    }
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    for (QEL_HANDLE h : {first, second, source, alias}) {
        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelNotifications, ClosingTheRegistrationEndsItAtOnce) {
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE ended = Register(source, 1);
    QEL_HANDLE kept = Register(source, 2);
    // Closed before the post, so only the registration with context 2 may receive the event.
    ASSERT_EQ(QEL_CloseHandle(ended), QEL_OK);
    ASSERT_EQ(QelSim_PostEvent(source, 5, 0, 0, QELSIM_PARAM1_VALUE), QEL_OK);
    const std::vector<SNotice> notices = m_window.Take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].context, 2);
    EXPECT_EQ(QEL_CloseHandle(kept), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(source), QEL_OK);
}

TEST_F(QelNotifications, ARegistrationKeepsReceivingAfterTheObjectHandleIsClosed) {
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE other = nullptr;
    ASSERT_EQ(QEL_DuplicateHandle(source, &other), QEL_OK);
    QEL_HANDLE registration = Register(source, 3);
    // The registration was made through this handle, but it follows the object, which stays alive
    // through other. The post through other therefore still reaches it.
    ASSERT_EQ(QEL_CloseHandle(source), QEL_OK);
    ASSERT_EQ(QelSim_PostEvent(other, 6, 0, 0, QELSIM_PARAM1_VALUE), QEL_OK);
    EXPECT_EQ(m_window.Take().size(), 1u);
    EXPECT_EQ(QEL_CloseHandle(registration), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(other), QEL_OK);
}

TEST_F(QelNotifications, NewBufferParametersAreOnePerRegistrationAndOwnedByTheReceiver) {
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE first = Register(source, 1);
    QEL_HANDLE second = Register(source, 2);
    // In this mode the third argument is not delivered as it is. It becomes the id of a new
    // buffer, and param1 of each notice carries a handle to that buffer.
    ASSERT_EQ(QelSim_PostEvent(source, QEL_EVENT_RAW_DATA, 0x01020304, 1, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    const std::vector<SNotice> notices = m_window.Take();
    ASSERT_EQ(notices.size(), 2u);
    // Two registrations get two separate buffers, so each receiver can close its own without
    // affecting the other.
    EXPECT_NE(notices[0].param1, notices[1].param1);
    for (const SNotice& notice : notices) {
        _QEL_BUFFER* record = nullptr;
        ASSERT_EQ(QEL_BufferPtr(AsHandle(notice.param1), &record), QEL_OK);
        EXPECT_EQ(static_cast<uint32_t>(record->id), 0x01020304u);
        EXPECT_EQ(static_cast<uint32_t>(record->size), 4u);
        // Taking the notice does not close this buffer; the receiver has to.
        EXPECT_EQ(QEL_CloseHandle(AsHandle(notice.param1)), QEL_OK);
    }
    for (QEL_HANDLE h : {first, second, source}) {
        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelNotifications, APostToAVanishedWindowReleasesEverythingItMade) {
    CTestWindow doomed;
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE registration = nullptr;
    // Registered directly because Register always uses the fixture's window, and this test needs
    // one it can destroy.
    ASSERT_EQ(QEL_RegisterNotification(source, doomed.Handle(), CTestWindow::kMessage, 0, &registration), QEL_OK);
    doomed.Destroy();
    // The post still reports success although nobody can receive it. The event and buffer handles
    // made for it would have no owner left, so the simulator has to close them itself, as the
    // counts below check.
    ASSERT_EQ(QelSim_PostEvent(source, QEL_EVENT_RAW_DATA, 1, 0, QELSIM_PARAM1_NEW_BUFFER), QEL_OK);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_EVENT), 0u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    EXPECT_EQ(QEL_CloseHandle(registration), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(source), QEL_OK);
}

TEST_F(QelNotifications, EventRecordsLiveWhileAnyHandleIsOpenAndMayBeOdd) {
    // Has to be set before the post so that the event record is placed at an odd address.
    QelSim_SetOddRecords(1);
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE registration = Register(source, 0);
    ASSERT_EQ(QelSim_PostEvent(source, 0x11223344, 0x55667788, 0x99AABBCC, QELSIM_PARAM1_VALUE), QEL_OK);
    std::vector<SNotice> notices = m_window.TakeOpen();
    ASSERT_EQ(notices.size(), 1u);
    QEL_HANDLE copy = nullptr;
    ASSERT_EQ(QEL_DuplicateHandle(notices[0].hEvent, &copy), QEL_OK);
    _QEL_EVENT* record = nullptr;
    ASSERT_EQ(QEL_EventPtr(copy, &record), QEL_OK);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % 2, 1u);
    // The record was fetched through copy, so it stays readable after the handle from the notice
    // is closed, and the event stays outstanding until copy is closed too.
    ASSERT_EQ(QEL_CloseHandle(notices[0].hEvent), QEL_OK);
    EXPECT_EQ(QelSim_EventsOutstanding(), 1u);
    unsigned char bytes[sizeof(_QEL_EVENT)];
    // At an odd address the 32-bit fields are misaligned, so the record is copied out bytewise
    // instead of being read through its type.
    std::memcpy(bytes, record, sizeof bytes);
    // The three 32-bit values in order, each with its lowest byte first: 0x11223344 becomes 44 33
    // 22 11.
    const unsigned char expected[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    EXPECT_EQ(QEL_CloseHandle(copy), QEL_OK);
    EXPECT_EQ(QelSim_EventsOutstanding(), 0u);
    EXPECT_EQ(QEL_CloseHandle(registration), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(source), QEL_OK);
}

TEST_F(QelNotifications, RegistrationArgumentsAreChecked) {
    QEL_HANDLE source = MakeSource();
    QEL_HANDLE registration = nullptr;
    EXPECT_EQ(QEL_RegisterNotification(source, nullptr, CTestWindow::kMessage, 0, &registration), QEL_E_INVALID_ARG);
    EXPECT_EQ(QEL_RegisterNotification(source, m_window.Handle(), CTestWindow::kMessage, 0, nullptr),
              QEL_E_INVALID_ARG);
    // 3 is not an accepted way to pass param1. The next call uses a valid one but names pen 77,
    // which does not exist.
    EXPECT_EQ(QelSim_PostEvent(source, 1, 0, 0, 3), QEL_E_INVALID_ARG);
    EXPECT_EQ(QelSim_PostEvent(source, 0, 77, 0, QELSIM_PARAM1_NEW_PEN), QEL_E_INVALID_ARG) << "no such pen";
    // Only source is open, so none of the refused calls left a registration, event or buffer
    // behind.
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_EQ(QEL_CloseHandle(source), QEL_OK);
}

// The event and its two parameters, with the pieces of text that must all occur somewhere in the
// description. The wording around them is free to change.
struct SDescriptionCase {
    uint32_t m_event;
    uint32_t m_param1;
    uint32_t m_param2;
    std::vector<std::string> m_contains;
};

// Asks for the length first, then fills a string of exactly that length. The second call passes no
// length pointer, which is allowed when only the text is wanted.
std::string Describe(uint32_t event, uint32_t param1, uint32_t param2) {
    uint32_t length = 0;
    EXPECT_EQ(QEL_EventDescription(event, param1, param2, nullptr, 0, &length), QEL_OK);
    std::string text(length, '\0');
    EXPECT_EQ(QEL_EventDescription(event, param1, param2, text.data(), length, nullptr), QEL_OK);
    return text;
}

TEST_F(QelNotifications, EventDescriptionsNameTheEventAndItsParameters) {
    // Error codes travel as unsigned values but have to be shown signed: QEL_E_BAD_KEY arrives as
    // 0xFFFFFFF9 and must read -7. For raw data, param2 decides between "yes" (2) and "no" (0).
    // Event 105 is only expected to show its number and both parameters as eight hex digits.
    const std::vector<SDescriptionCase> cases = {
        {QEL_EVENT_NEW_PEN, 0x00012345, 3, {"New pen", "0x00012345", "connection 3"}},
        {QEL_EVENT_MANAGER_ERROR, static_cast<uint32_t>(QEL_E_BAD_KEY), 0, {"Manager error", "-7", "key"}},
        {QEL_EVENT_PEN_RECONNECT, 2, 0, {"reconnected", "2"}},
        {QEL_EVENT_PEN_DISCONNECT, 0, 0, {"disconnected"}},
        {QEL_EVENT_RAW_DATA, 0x00010001, 2, {"Raw data", "0x00010001", "yes"}},
        {QEL_EVENT_RAW_DATA, 0x00010001, 0, {"no"}},
        {QEL_EVENT_WRITE_AK, 17, 512, {"Write", "17", "512"}},
        {QEL_EVENT_PEN_ERROR, static_cast<uint32_t>(QEL_E_DEVICE), 0, {"Pen error", "-9"}},
        {105, 0xDEAD, 0xBEEF, {"105", "0x0000DEAD", "0x0000BEEF"}},
    };
    for (const SDescriptionCase& c : cases) {
        const std::string text = Describe(c.m_event, c.m_param1, c.m_param2);
        for (const std::string& part : c.m_contains) {
            EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' missing in: " << text;
        }
    }
}

} // namespace
