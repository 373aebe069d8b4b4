// Handle lifetime, ownership and the checks every function makes on the
// handles it receives.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "QelTest.h"
#include "TestWindow.h"

namespace {

using QelHandles = QelTest;

// One way to create an object: the name labels a failure, the kind selects the per-kind open
// count, and the function returns a new handle that the caller has to close.
struct SMaker {
    const char* m_name;
    QelSimKind m_kind;
    std::function<QEL_HANDLE()> m_make;
};

QEL_HANDLE MakeId() {
    QEL_HANDLE h = nullptr;
    EXPECT_EQ(QelSim_CreateId(0x1234, &h), QEL_OK);
    return h;
}

// Other tests rely on these values: RecordOutlivesTheHandleItWasFetchedWith expects the id 7 and
// writes to data[3], which needs a size of at least 4.
QEL_HANDLE MakeBuffer() {
    QEL_HANDLE h = nullptr;
    EXPECT_EQ(QEL_CreateBuffer(7, 16, &h), QEL_OK);
    return h;
}

QEL_HANDLE MakeRequest() {
    QEL_HANDLE h = nullptr;
    EXPECT_EQ(QEL_CreateRequest(32, &h), QEL_OK);
    return h;
}

QEL_HANDLE MakeManager() {
    QEL_HANDLE h = nullptr;
    EXPECT_EQ(QEL_Manager(0, &h), QEL_OK);
    return h;
}

// The table is built on first use and then shared by later callers. It holds functions and no
// handles, so nothing in it goes stale when the simulator is reset.
const std::vector<SMaker>& Makers() {
    static const std::vector<SMaker> makers = {
        {"id", QELSIM_KIND_ID, MakeId},
        {"buffer", QELSIM_KIND_BUFFER, MakeBuffer},
        {"request", QELSIM_KIND_REQUEST, MakeRequest},
        {"manager", QELSIM_KIND_MANAGER, MakeManager},
    };
    return makers;
}

TEST_F(QelHandles, DuplicateIsASecondIndependentHandleToTheSameObject) {
    for (const SMaker& maker : Makers()) {
        SCOPED_TRACE(maker.m_name);
        QEL_HANDLE h = maker.m_make();
        QEL_HANDLE duplicate = nullptr;
        ASSERT_EQ(QEL_DuplicateHandle(h, &duplicate), QEL_OK);
        EXPECT_NE(duplicate, nullptr);
        EXPECT_NE(duplicate, h);
        // The count is of handles, not objects: one object with two handles gives 2, and closing
        // either one brings it down to 1.
        EXPECT_EQ(QelSim_OpenHandlesOfKind(maker.m_kind), 2u);

        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(maker.m_kind), 1u);
        // The object lives on behind the duplicate, which still has its kind.
        QEL_HANDLE again = nullptr;
        // Duplicating the duplicate shows that it is a full handle in its own right and does not
        // depend on the first one, which is already closed.
        EXPECT_EQ(QEL_DuplicateHandle(duplicate, &again), QEL_OK);
        EXPECT_EQ(QEL_CloseHandle(again), QEL_OK);
        EXPECT_EQ(QEL_CloseHandle(duplicate), QEL_OK);
        // Each round has to end at zero, since the next maker starts by expecting exactly its own
        // two handles.
        EXPECT_EQ(QelSim_OpenHandlesOfKind(maker.m_kind), 0u);
    }
}

TEST_F(QelHandles, RecordOutlivesTheHandleItWasFetchedWith) {
    QEL_HANDLE h = MakeBuffer();
    QEL_HANDLE duplicate = nullptr;
    ASSERT_EQ(QEL_DuplicateHandle(h, &duplicate), QEL_OK);
    _QEL_BUFFER* first = nullptr;
    _QEL_BUFFER* second = nullptr;
    ASSERT_EQ(QEL_BufferPtr(h, &first), QEL_OK);
    ASSERT_EQ(QEL_BufferPtr(duplicate, &second), QEL_OK);
    // The record belongs to the object and not to the handle, so both handles lead to the same
    // address.
    EXPECT_EQ(first, second);
    // Written through the pointer fetched with h and read back through the other one after h is
    // closed. This shows both that the memory is shared and that closing one of two handles does
    // not free it.
    first->data[3] = 0xAB;
    ASSERT_EQ(QEL_CloseHandle(h), QEL_OK);
    // Still the same live record: ASan would catch a read of freed memory.
    EXPECT_EQ(second->data[3], 0xAB);
    EXPECT_EQ(static_cast<uint32_t>(second->id), 7u);
    EXPECT_EQ(QEL_CloseHandle(duplicate), QEL_OK);
}

TEST_F(QelHandles, ValuesFitIn32BitsAndAreNotReused) {
    std::set<std::uintptr_t> seen;
    // Each handle is closed before the next is made, which is the pattern in which a table that
    // recycles free slots would hand out the same value again. The set remembers every value seen,
    // and insert reports false in second for a repeat.
    for (int i = 0; i < 2000; ++i) {
        QEL_HANDLE h = MakeBuffer();
        const auto value = reinterpret_cast<std::uintptr_t>(h);
        EXPECT_NE(value, 0u);
        // Handles also travel in 32-bit fields such as an event's param1, so a larger value would
        // be cut off there.
        EXPECT_LE(value, 0xFFFFFFFFu);
        EXPECT_TRUE(seen.insert(value).second) << "handle value handed out twice: " << value;
        ASSERT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelHandles, AHandleFromBeforeAResetIsUnknownAfterIt) {
    QEL_HANDLE stale = MakeBuffer();
    QelSim_Reset();
    QEL_HANDLE fresh = MakeBuffer();
    // Numbering must not start over at a reset. If it did, fresh could equal stale, and closing
    // the old handle would silently close the new object.
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(QEL_CloseHandle(stale), QEL_E_INVALID_HANDLE);
    EXPECT_EQ(QEL_CloseHandle(fresh), QEL_OK);
    ExpectBadHandleCalls(1);
}

TEST_F(QelHandles, DoubleCloseIsRefusedAndCounted) {
    QEL_HANDLE h = MakeRequest();
    QEL_HANDLE duplicate = nullptr;
    ASSERT_EQ(QEL_DuplicateHandle(h, &duplicate), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    // The object is still alive through the duplicate at this point, so the refusal depends on the
    // handle value having been closed and not on the object being gone.
    EXPECT_EQ(QEL_CloseHandle(h), QEL_E_INVALID_HANDLE);
    EXPECT_EQ(QelSim_BadHandleCalls(), 1u);
    // The refused close did not take the other handle with it.
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_EQ(QEL_CloseHandle(duplicate), QEL_OK);
    ExpectBadHandleCalls(1);
}

TEST_F(QelHandles, NullOutParametersAreRefusedWithoutCreatingAnything) {
    QEL_HANDLE buffer = MakeBuffer();
    // Apart from the null out pointer the arguments are meant to be acceptable, so that
    // QEL_E_INVALID_ARG can only come from that pointer. The buffer made above gives the
    // handle-taking functions a live handle to work with.
    const std::vector<std::pair<const char*, std::function<QEL_RESULT()>>> calls = {
        {"QEL_DuplicateHandle", [&] { return QEL_DuplicateHandle(buffer, nullptr); }},
        {"QEL_CreateBuffer", [] { return QEL_CreateBuffer(1, 1, nullptr); }},
        {"QEL_BufferPtr", [&] { return QEL_BufferPtr(buffer, nullptr); }},
        {"QEL_CreateRequest", [] { return QEL_CreateRequest(1, nullptr); }},
        {"QEL_Manager", [] { return QEL_Manager(0, nullptr); }},
        {"QelSim_CreateId", [] { return QelSim_CreateId(1, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), QEL_E_INVALID_ARG);
        // Still just the buffer: a function that created its object first and checked the pointer
        // afterwards would leave a handle that nobody could close.
        EXPECT_EQ(QelSim_OpenHandles(), 1u);
    }
    EXPECT_EQ(QEL_CloseHandle(buffer), QEL_OK);
}

// Every function that takes a handle, called with one bad handle in each place.
struct SHandleUse {
    // Labels failures, and is also compared with "QEL_RequestPtr" in the test to skip the
    // wrong-kind case, so renaming that row changes what is tested.
    const char* m_name;
    // Puts bad in the place under test. The id is a live identifier for functions that need a
    // second, valid handle, such as QEL_IdCompare.
    std::function<QEL_RESULT(QEL_HANDLE bad, QEL_HANDLE id)> m_call;
    bool m_anyKind; // accepts a handle of any kind, so a wrong kind is no fault
};

// Builds the table with one row per handle position, so QEL_IdCompare has two. A new function that
// takes a handle needs a row here to be covered. The window has to be a real one, so that the
// object handle is the only thing wrong with the QEL_RegisterNotification call.
std::vector<SHandleUse> HandleUses(void* window) {
    // Adapts a call that needs only the pen handle to the two-argument form by dropping the id.
    // Rows such as QEL_PenWrite pass the same bad handle in both places, and the test still
    // expects such a call to count once.
    auto pen = [](std::function<QEL_RESULT(QEL_HANDLE)> call) {
        return [call](QEL_HANDLE bad, QEL_HANDLE) { return call(bad); };
    };
    // clang-format off
    return {
        {"QEL_DuplicateHandle", [](QEL_HANDLE bad, QEL_HANDLE) { QEL_HANDLE d = nullptr; return QEL_DuplicateHandle(bad, &d); }, true},
        {"QEL_CloseHandle", [](QEL_HANDLE bad, QEL_HANDLE) { return QEL_CloseHandle(bad); }, true},
        {"QEL_IdIsValid", [](QEL_HANDLE bad, QEL_HANDLE) { return QEL_IdIsValid(bad); }, false},
        {"QEL_IdCompare first", [](QEL_HANDLE bad, QEL_HANDLE id) { return QEL_IdCompare(bad, id); }, false},
        {"QEL_IdCompare second", [](QEL_HANDLE bad, QEL_HANDLE id) { return QEL_IdCompare(id, bad); }, false},
        {"QEL_IdToNum", [](QEL_HANDLE bad, QEL_HANDLE) { uint64_t n = 0; return QEL_IdToNum(bad, &n); }, false},
        {"QEL_IdToString", [](QEL_HANDLE bad, QEL_HANDLE) { uint32_t n = 0; return QEL_IdToString(bad, nullptr, 0, &n); }, false},
        {"QEL_BufferPtr", [](QEL_HANDLE bad, QEL_HANDLE) { _QEL_BUFFER* r = nullptr; return QEL_BufferPtr(bad, &r); }, false},
        {"QEL_RequestPtr", [](QEL_HANDLE bad, QEL_HANDLE) { _QEL_REQUEST* r = nullptr; return QEL_RequestPtr(bad, &r); }, false},
        {"QEL_EventPtr", [](QEL_HANDLE bad, QEL_HANDLE) { _QEL_EVENT* r = nullptr; return QEL_EventPtr(bad, &r); }, false},
        {"QEL_RegisterNotification", [window](QEL_HANDLE bad, QEL_HANDLE) { QEL_HANDLE r = nullptr; return QEL_RegisterNotification(bad, window, CTestWindow::kMessage, 0, &r); }, true},
        {"QEL_ManagerPopulate", [](QEL_HANDLE bad, QEL_HANDLE) { return QEL_ManagerPopulate(bad); }, false},
        {"QEL_PenId", pen([](QEL_HANDLE h) { QEL_HANDLE id = nullptr; return QEL_PenId(h, &id); }), false},
        {"QEL_PenName", pen([](QEL_HANDLE h) { uint32_t n = 0; return QEL_PenName(h, nullptr, 0, &n); }), false},
        {"QEL_PenClose", pen([](QEL_HANDLE h) { return QEL_PenClose(h); }), false},
        {"QEL_PenGetTotalMemory", pen([](QEL_HANDLE h) { uint32_t v = 0; return QEL_PenGetTotalMemory(h, &v); }), false},
        {"QEL_PenGetTotalDataMemory", pen([](QEL_HANDLE h) { uint32_t v = 0; return QEL_PenGetTotalDataMemory(h, &v); }), false},
        {"QEL_PenGetFWVersion", pen([](QEL_HANDLE h) { uint16_t v = 0; return QEL_PenGetFWVersion(h, &v); }), false},
        {"QEL_PenGetPWAVersion", pen([](QEL_HANDLE h) { uint16_t v = 0; return QEL_PenGetPWAVersion(h, &v); }), false},
        {"QEL_PenGetBatteryRange", pen([](QEL_HANDLE h) { uint16_t a = 0, b = 0; return QEL_PenGetBatteryRange(h, &a, &b); }), false},
        {"QEL_PenGetPressureRange", pen([](QEL_HANDLE h) { uint16_t a = 0, b = 0; return QEL_PenGetPressureRange(h, &a, &b); }), false},
        {"QEL_PenGetUsedStrokesMemory", pen([](QEL_HANDLE h) { uint32_t v = 0; return QEL_PenGetUsedStrokesMemory(h, &v); }), false},
        {"QEL_PenGetFreeStrokesMemory", pen([](QEL_HANDLE h) { uint32_t v = 0; return QEL_PenGetFreeStrokesMemory(h, &v); }), false},
        {"QEL_PenGetBatteryLevel", pen([](QEL_HANDLE h) { uint16_t v = 0; return QEL_PenGetBatteryLevel(h, &v); }), false},
        {"QEL_PenGetBatteryRemainingCapacity", pen([](QEL_HANDLE h) { uint8_t v = 0; return QEL_PenGetBatteryRemainingCapacity(h, &v); }), false},
        {"QEL_PenGetBatteryChargerDetected", pen([](QEL_HANDLE h) { int32_t v = 0; return QEL_PenGetBatteryChargerDetected(h, &v); }), false},
        {"QEL_PenGetBatteryChargerType", pen([](QEL_HANDLE h) { uint8_t v = 0; return QEL_PenGetBatteryChargerType(h, &v); }), false},
        {"QEL_PenGetBatteryRecharging", pen([](QEL_HANDLE h) { int32_t v = 0; return QEL_PenGetBatteryRecharging(h, &v); }), false},
        {"QEL_PenGetPropertiesMemoryUsed", pen([](QEL_HANDLE h) { uint32_t v = 0; return QEL_PenGetPropertiesMemoryUsed(h, &v); }), false},
        {"QEL_PenSetVibratingSystem", pen([](QEL_HANDLE h) { return QEL_PenSetVibratingSystem(h, 1); }), false},
        {"QEL_PenGetVibratingSystem", pen([](QEL_HANDLE h) { int32_t v = 0; return QEL_PenGetVibratingSystem(h, &v); }), false},
        {"QEL_PenSetAutoPowerOffDelay", pen([](QEL_HANDLE h) { return QEL_PenSetAutoPowerOffDelay(h, 5); }), false},
        {"QEL_PenGetAutoPowerOffDelay", pen([](QEL_HANDLE h) { uint16_t v = 0; return QEL_PenGetAutoPowerOffDelay(h, &v); }), false},
        {"QEL_PenGetDateTime", pen([](QEL_HANDLE h) { uint64_t v = 0; return QEL_PenGetDateTime(h, &v); }), false},
        {"QEL_PenSetTestMode", pen([](QEL_HANDLE h) { return QEL_PenSetTestMode(h, 1); }), false},
        {"QEL_PenGetTestMode", pen([](QEL_HANDLE h) { int32_t v = 0; return QEL_PenGetTestMode(h, &v); }), false},
        {"QEL_PenSetVibratorState", pen([](QEL_HANDLE h) { return QEL_PenSetVibratorState(h, 1); }), false},
        {"QEL_PenGetVibratorState", pen([](QEL_HANDLE h) { int32_t v = 0; return QEL_PenGetVibratorState(h, &v); }), false},
        {"QEL_PenSetLedColor", pen([](QEL_HANDLE h) { return QEL_PenSetLedColor(h, 1, 2); }), false},
        {"QEL_PenGetLedColor", pen([](QEL_HANDLE h) { uint8_t v = 0; return QEL_PenGetLedColor(h, 1, &v); }), false},
        {"QEL_PenGetPressureThreshold", pen([](QEL_HANDLE h) { uint8_t v = 0; return QEL_PenGetPressureThreshold(h, &v); }), false},
        {"QEL_PenGetTemperature", pen([](QEL_HANDLE h) { uint8_t v = 0; return QEL_PenGetTemperature(h, &v); }), false},
        {"QEL_PenSetTipState", pen([](QEL_HANDLE h) { return QEL_PenSetTipState(h, 1); }), false},
        {"QEL_PenGetPositioningStatistics", pen([](QEL_HANDLE h) { uint32_t a = 0, b = 0, c = 0, d = 0; return QEL_PenGetPositioningStatistics(h, &a, &b, &c, &d); }), false},
        {"QEL_PenGetManufTestStatus", pen([](QEL_HANDLE h) { uint8_t s = 0; int32_t f = 0; return QEL_PenGetManufTestStatus(h, &s, &f); }), false},
        {"QEL_PenReset", pen([](QEL_HANDLE h) { return QEL_PenReset(h); }), false},
        {"QEL_PenSynchronize", pen([](QEL_HANDLE h) { return QEL_PenSynchronize(h); }), false},
        {"QEL_PenClearMemory", pen([](QEL_HANDLE h) { return QEL_PenClearMemory(h); }), false},
        {"QEL_PenWrite pen", pen([](QEL_HANDLE h) { return QEL_PenWrite(h, h); }), false},
        {"QEL_PenRequest pen", pen([](QEL_HANDLE h) { return QEL_PenRequest(h, h); }), false},
        {"QEL_DfuDetach", pen([](QEL_HANDLE h) { return QEL_DfuDetach(h); }), false},
        {"QEL_DfuDownload pen", pen([](QEL_HANDLE h) { return QEL_DfuDownload(h, h, 0); }), false},
        {"QEL_DfuAbort", pen([](QEL_HANDLE h) { return QEL_DfuAbort(h); }), false},
        {"QEL_PenSetProductionTestFW", pen([](QEL_HANDLE h) { return QEL_PenSetProductionTestFW(h, 0x5A5A); }), false},
        {"QEL_PenEraseProductionTestFW", pen([](QEL_HANDLE h) { return QEL_PenEraseProductionTestFW(h, 0x5A5A); }), false},
        {"QEL_PenGetImage", pen([](QEL_HANDLE h) { QEL_HANDLE i = nullptr; return QEL_PenGetImage(h, 0, 8, &i); }), false},
        {"QelSim_PostEvent", [](QEL_HANDLE bad, QEL_HANDLE) { return QelSim_PostEvent(bad, 5, 0, 0, QELSIM_PARAM1_VALUE); }, true},
    };
    // clang-format on
}

TEST_F(QelHandles, EveryFunctionRefusesEveryBadHandleAndCountsTheCall) {
    CTestWindow window;
    QEL_HANDLE id = MakeId();
    // Closed straight away to get a value that was once valid, which a check for null or for
    // plausible numbers would let through.
    QEL_HANDLE closed = MakeBuffer();
    ASSERT_EQ(QEL_CloseHandle(closed), QEL_OK);
    // A live handle of a kind no function below expects (except the any-kind ones).
    QEL_HANDLE request = MakeRequest();
    // On a 64-bit build the last entry has all 64 bits set. A lookup that cut the value down to 32
    // bits would search for 0xFFFFFFFF instead of refusing it for its size.
    const std::vector<std::pair<const char*, QEL_HANDLE>> badHandles = {
        {"null", nullptr},
        {"closed", closed},
        {"forged", AsHandle(0x7FFFFFF1u)},
        {"beyond 32 bits", reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(-1))},
    };
    std::uint32_t expected = 0;
    for (const SHandleUse& use : HandleUses(window.Handle())) {
        for (const auto& [what, bad] : badHandles) {
            SCOPED_TRACE(std::string(use.m_name) + " with a " + what + " handle");
            EXPECT_EQ(use.m_call(bad, id), QEL_E_INVALID_HANDLE);
            // Compared after every call, so a function that counts twice or not at all is named by
            // the trace at once, instead of showing up only as a wrong total at the end.
            EXPECT_EQ(QelSim_BadHandleCalls(), ++expected);
        }
        // A request is the right kind for QEL_RequestPtr, so that row has no wrong-kind case with
        // this handle. The any-kind rows are left out because they would succeed, and
        // QEL_CloseHandle would even close the request that later rows need.
        if (!use.m_anyKind && std::string(use.m_name) != "QEL_RequestPtr") {
            SCOPED_TRACE(std::string(use.m_name) + " with a handle of the wrong kind");
            EXPECT_EQ(use.m_call(request, id), QEL_E_INVALID_HANDLE);
            EXPECT_EQ(QelSim_BadHandleCalls(), ++expected);
        }
    }
    // The two are id and request. The closed buffer no longer counts.
    EXPECT_EQ(QelSim_OpenHandles(), 2u) << "a refused call created or closed something";
    EXPECT_EQ(QEL_CloseHandle(request), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(id), QEL_OK);
    ExpectBadHandleCalls(expected);
}

TEST_F(QelHandles, ACallWithTwoBadHandlesCountsOnce) {
    // Both arguments are bad in different ways, one null and one never handed out. The counter
    // counts refused calls and not bad arguments, so it goes up by 1 and not by 2.
    EXPECT_EQ(QEL_IdCompare(nullptr, AsHandle(0x7FFFFFF2u)), QEL_E_INVALID_HANDLE);
    EXPECT_EQ(QelSim_BadHandleCalls(), 1u);
    ExpectBadHandleCalls(1);
}

} // namespace
