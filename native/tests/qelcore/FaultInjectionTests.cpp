// Injected results: what they return, what they leave undone, how they count.
#include <functional>
#include <string>
#include <vector>

#include "QelTest.h"
#include "TestWindow.h"

namespace {

using QelFaults = QelTest;

TEST_F(QelFaults, FailNextFailsExactlyCountCallsAndDoesNothingElse) {
    // The count is 2, so the first two calls below fail and the third is served normally.
    ASSERT_EQ(QelSim_FailNext("QEL_CreateBuffer", QEL_E_NO_MEMORY, 2), QEL_OK);
    // The non-null marker shows up a failed call that writes anything at all to the out parameter,
    // even null.
    QEL_HANDLE h = reinterpret_cast<QEL_HANDLE>(1);
    EXPECT_EQ(QEL_CreateBuffer(1, 1, &h), QEL_E_NO_MEMORY);
    EXPECT_EQ(QEL_CreateBuffer(1, 1, &h), QEL_E_NO_MEMORY);
    EXPECT_EQ(h, reinterpret_cast<QEL_HANDLE>(1));
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
    EXPECT_EQ(QEL_CreateBuffer(1, 1, &h), QEL_OK);
    // Injected failures count as calls too: two failed and one served make 3.
    EXPECT_EQ(QelSim_CallCount("QEL_CreateBuffer"), 3);

    // A failed close leaves the handle open.
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_OTHER, 1), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(h), QEL_E_OTHER);
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
}

TEST_F(QelFaults, AnInjectedSuccessWritesNoOutValue) {
    // A positive result can be injected as well as an error. The 7 comes back unchanged, and
    // length keeps its 99 because the real function body never ran.
    ASSERT_EQ(QelSim_FailNext("QEL_ErrorDescription", 7, 1), QEL_OK);
    uint32_t length = 99;
    EXPECT_EQ(QEL_ErrorDescription(QEL_E_OTHER, nullptr, 0, &length), 7);
    EXPECT_EQ(length, 99u);
    ASSERT_EQ(QelSim_FailNext("QEL_DuplicateHandle", 0, 1), QEL_OK);
    QEL_HANDLE duplicate = reinterpret_cast<QEL_HANDLE>(1);
    // No object was ever made for this handle value, so without the injected QEL_OK the call would
    // be refused.
    EXPECT_EQ(QEL_DuplicateHandle(AsHandle(0x7FFFFFF3u), &duplicate), QEL_OK);
    EXPECT_EQ(duplicate, reinterpret_cast<QEL_HANDLE>(1));
    // Not a bad-handle call: the injected result decided before any check.
    EXPECT_EQ(QelSim_BadHandleCalls(), 0u);
}

TEST_F(QelFaults, NullNextSucceedsWithANullOutValueOnce) {
    // This one buffer stays open through the whole loop, which is why the open count is expected
    // to be 1 after each nulled call.
    QEL_HANDLE buffer = nullptr;
    ASSERT_EQ(QEL_CreateBuffer(1, 4, &buffer), QEL_OK);
    // Each entry reduces a function to one void** argument so that a single loop can drive them
    // all. Several pass a null handle on purpose: the injected success has to win over the handle
    // check.
    const std::vector<std::pair<const char*, std::function<QEL_RESULT(void**)>>> calls = {
        {"QEL_DuplicateHandle", [&](void** out) { return QEL_DuplicateHandle(buffer, out); }},
        {"QEL_CreateBuffer", [](void** out) { return QEL_CreateBuffer(1, 1, out); }},
        {"QEL_BufferPtr", [&](void** out) { return QEL_BufferPtr(buffer, reinterpret_cast<_QEL_BUFFER**>(out)); }},
        {"QEL_CreateRequest", [](void** out) { return QEL_CreateRequest(1, out); }},
        {"QEL_RequestPtr", [](void** out) { return QEL_RequestPtr(nullptr, reinterpret_cast<_QEL_REQUEST**>(out)); }},
        {"QEL_EventPtr", [](void** out) { return QEL_EventPtr(nullptr, reinterpret_cast<_QEL_EVENT**>(out)); }},
        {"QEL_RegisterNotification",
         [&](void** out) { return QEL_RegisterNotification(buffer, AsHandle(1), 1, 0, out); }},
        {"QEL_Manager", [](void** out) { return QEL_Manager(0, out); }},
        {"QEL_PenId", [](void** out) { return QEL_PenId(nullptr, out); }},
        {"QEL_PenGetImage", [](void** out) { return QEL_PenGetImage(nullptr, 0, 1, out); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        ASSERT_EQ(QelSim_NullNext(name), QEL_OK);
        // The marker proves that null was really written, unlike with QelSim_FailNext, which
        // leaves the out value untouched.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(call(&out), QEL_OK);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(QelSim_OpenHandles(), 1u) << "created something";
        // Only the next call: the one after is refused or served as usual.
        out = nullptr;
        const QEL_RESULT next = call(&out);
        // The names with "Ptr" in them yield a pointer to a record, not a handle, so there is
        // nothing to close. Everything else that was created is closed here, so that the open
        // count is back at 1 for the next entry.
        if (next == QEL_OK && out != nullptr && std::string(name).find("Ptr") == std::string::npos) {
            EXPECT_EQ(QEL_CloseHandle(out), QEL_OK);
        }
        // Either outcome is fine for the second call, except a success with a null value, which
        // would mean the injection was applied twice.
        EXPECT_TRUE(next != QEL_OK || out != nullptr);
    }
    EXPECT_EQ(QEL_CloseHandle(buffer), QEL_OK);
    // The second calls of RequestPtr, EventPtr, PenId and PenGetImage had null handles.
    ExpectBadHandleCalls(4);
}

TEST_F(QelFaults, TextLengthNextReportsTheLengthOfOneQueryOnly) {
    QEL_HANDLE id = nullptr;
    ASSERT_EQ(QelSim_CreateId(5, &id), QEL_OK);
    const std::vector<std::pair<const char*, std::function<QEL_RESULT(char*, uint32_t, uint32_t*)>>> calls = {
        {"QEL_ErrorDescription", [](char* b, uint32_t s, uint32_t* l) { return QEL_ErrorDescription(-1, b, s, l); }},
        {"QEL_IdToString", [id](char* b, uint32_t s, uint32_t* l) { return QEL_IdToString(id, b, s, l); }},
        {"QEL_EventDescription",
         [](char* b, uint32_t s, uint32_t* l) { return QEL_EventDescription(101, 0, 0, b, s, l); }},
        {"QEL_PenName", [](char* b, uint32_t s, uint32_t* l) { return QEL_PenName(nullptr, b, s, l); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The next length query reports 3 and returns 2, whatever the real text is.
        ASSERT_EQ(QelSim_TextLengthNext(name, 3, 2), QEL_OK);
        uint32_t length = 0;
        EXPECT_EQ(call(nullptr, 0, &length), 2);
        EXPECT_EQ(length, 3u);
        // The fill then behaves normally, writing at most the size it is given.
        char text[8] = "#######";
        // With a size of 3 only text[0] to text[2] may change, so the '#' at text[3] has to
        // survive while text[0] is overwritten.
        const QEL_RESULT fill = call(text, 3, nullptr);
        if (fill == QEL_OK) {
            EXPECT_EQ(text[3], '#');
            EXPECT_NE(text[0], '#');
        }
        length = 0;
        // A negative result is accepted here because QEL_PenName is given a null pen and refuses
        // the call.
        const QEL_RESULT again = call(nullptr, 0, &length);
        EXPECT_TRUE(again < 0 || length != 3u) << "the injected length was reported twice";
    }
    EXPECT_EQ(QEL_CloseHandle(id), QEL_OK);
    // QEL_PenName's normal fill and query got a null pen handle.
    ExpectBadHandleCalls(2);
}

// The record of a buffer made by QEL_CreateBuffer.
uint32_t RecordSize(QEL_HANDLE buffer) {
    // Starts out null so that a failed lookup returns UINT32_MAX, which matches none of the sizes
    // the tests expect, instead of reading through a bad pointer.
    _QEL_BUFFER* record = nullptr;
    EXPECT_EQ(QEL_BufferPtr(buffer, &record), QEL_OK);
    return record == nullptr ? UINT32_MAX : record->size;
}

TEST_F(QelFaults, BufferSizeNextGivesOneBufferOfThatSizeWhateverWasAsked) {
    // One byte more than 64 MiB is refused. The valid request that follows uses 3.
    EXPECT_EQ(QelSim_BufferSizeNext(64u * 1024u * 1024u + 1u), QEL_E_INVALID_ARG);
    ASSERT_EQ(QelSim_BufferSizeNext(3), QEL_OK);
    // A call that makes no buffer leaves it pending.
    ASSERT_EQ(QelSim_FailNext("QEL_CreateBuffer", QEL_E_NO_MEMORY, 1), QEL_OK);
    QEL_HANDLE buffer = nullptr;
    EXPECT_EQ(QEL_CreateBuffer(1, 8, &buffer), QEL_E_NO_MEMORY);
    struct SCase {
        uint32_t m_asked;
        uint32_t m_given;
    };
    // Both rounds ask for 8 bytes. The first gets the pending 3, which uses it up, and the second
    // gets the 8 it asked for.
    for (const SCase& made : {SCase{8, 3}, SCase{8, 8}}) {
        SCOPED_TRACE(made.m_given);
        ASSERT_EQ(QEL_CreateBuffer(1, made.m_asked, &buffer), QEL_OK);
        EXPECT_EQ(RecordSize(buffer), made.m_given);
        EXPECT_EQ(QEL_CloseHandle(buffer), QEL_OK);
    }
    ASSERT_EQ(QelSim_BufferSizeNext(9), QEL_OK);
    QelSim_Reset();
    ASSERT_EQ(QEL_CreateBuffer(1, 2, &buffer), QEL_OK);
    EXPECT_EQ(RecordSize(buffer), 2u) << "a reset leaves no size pending";
    EXPECT_EQ(QEL_CloseHandle(buffer), QEL_OK);
}

TEST_F(QelFaults, FailNthCallHitsTheNthLibraryCallWhicheverItIs) {
    // Counts calls across all functions: the buffer is call 1, the request call 2, and the first
    // QEL_Manager call is the third and fails. The next QEL_Manager call succeeds, which gives 2
    // calls for that name and 4 in total.
    ASSERT_EQ(QelSim_FailNthCall(3, QEL_E_DEVICE), QEL_OK);
    QEL_HANDLE a = nullptr;
    QEL_HANDLE b = nullptr;
    QEL_HANDLE c = nullptr;
    EXPECT_EQ(QEL_CreateBuffer(1, 1, &a), QEL_OK);
    EXPECT_EQ(QEL_CreateRequest(1, &b), QEL_OK);
    EXPECT_EQ(QEL_Manager(0, &c), QEL_E_DEVICE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(QEL_Manager(0, &c), QEL_OK);
    EXPECT_EQ(QelSim_CallCount("QEL_Manager"), 2);
    EXPECT_EQ(QelSim_TotalCalls(), 4u);
    // Zero cancels a pending one.
    ASSERT_EQ(QelSim_FailNthCall(1, QEL_E_DEVICE), QEL_OK);
    // Without this cancel the first close below would return QEL_E_DEVICE and leave its handle
    // open.
    ASSERT_EQ(QelSim_FailNthCall(0, QEL_E_DEVICE), QEL_OK);
    for (QEL_HANDLE h : {a, b, c}) {
        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelFaults, UnknownOrUnfitFunctionNamesAreRefused) {
    // Names have to match exactly, including case, and the simulator's own QelSim functions are
    // not accepted as targets.
    for (const char* name : {"QEL_NoSuchFunction", "", "qel_closehandle", "QelSim_Reset"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(QelSim_CallCount(name), 0);
        EXPECT_LT(QelSim_FailNext(name, -1, 1), 0);
        EXPECT_LT(QelSim_NullNext(name), 0);
        EXPECT_LT(QelSim_TextLengthNext(name, 1, 0), 0);
    }
    EXPECT_LT(QelSim_CallCount(nullptr), 0);
    // Known, but with nothing to null or no text.
    EXPECT_LT(QelSim_NullNext("QEL_CloseHandle"), 0);
    EXPECT_LT(QelSim_TextLengthNext("QEL_BufferPtr", 1, 0), 0);
    // Neither the refused requests nor the QelSim calls themselves count as library calls.
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
}

TEST_F(QelFaults, ResetClearsFaultsAndCounters) {
    ASSERT_EQ(QelSim_FailNext("QEL_CreateRequest", QEL_E_OTHER, 5), QEL_OK);
    ASSERT_EQ(QelSim_NullNext("QEL_CreateRequest"), QEL_OK);
    ASSERT_EQ(QelSim_FailNthCall(1, QEL_E_OTHER), QEL_OK);
    // The result is the injected QEL_E_OTHER and not QEL_E_INVALID_HANDLE, so the fault is applied
    // before the null handle is looked at. The two faults set for QEL_CreateRequest are still
    // pending when the reset comes.
    EXPECT_EQ(QEL_CloseHandle(nullptr), QEL_E_OTHER);
    QelSim_Reset();
    EXPECT_EQ(QelSim_TotalCalls(), 0u);
    EXPECT_EQ(QelSim_CallCount("QEL_CloseHandle"), 0);
    QEL_HANDLE h = nullptr;
    // A surviving QelSim_FailNext would make this return QEL_E_OTHER, and a surviving
    // QelSim_NullNext would leave h null, so the two checks cover one fault each.
    EXPECT_EQ(QEL_CreateRequest(1, &h), QEL_OK);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
}

} // namespace
