// The hand-written pen entries of the C ABI: requests and images that the
// caller owns, the firmware download of caller's bytes, and the way back to
// the creating thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NativeAbiSupport.h"

using namespace abitest;

namespace {

constexpr std::uint64_t kPen = 0x5151;

// A component tracking one connected pen.
class PenTransferEntry : public NativeAbiTest {
protected:
    void SetUp() override {
        NativeAbiTest::SetUp();
        Open();
        ASSERT_EQ(QelSim_AddPen(kPen, "pen", 3), QEL_OK);
        Pump();
        m_pen = FirstConnectedPen();
        ASSERT_NE(m_pen, nullptr);
    }

    static std::uint64_t Value(const char* name) {
        std::uint64_t value = 0;
        EXPECT_EQ(QelSim_GetPenValue(kPen, name, &value), QEL_OK) << name;
        return value;
    }

    static std::vector<std::uint8_t> DfuImage(std::uint32_t& address) {
        std::uint32_t length = 0;
        EXPECT_EQ(QelSim_GetDfuImage(kPen, &address, nullptr, 0, &length), QEL_OK);
        std::vector<std::uint8_t> image(length);
        EXPECT_EQ(QelSim_GetDfuImage(kPen, &address, image.data(), length, &length), QEL_OK);
        return image;
    }

    void* m_pen = nullptr;
};

TEST_F(PenTransferEntry, RequestOfEverySizeReachesThePenAndGoesWithItsRelease) {
    for (const std::uint32_t size : {0u, 12u, 0xFFFFu}) {
        SCOPED_TRACE(size);
        void* request = nullptr;
        std::int32_t code = 0;
        ASSERT_EQ(QelNet_CreateRequest(size, &request, &code), QELNET_OK);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 1u);
        EXPECT_EQ(QelNet_PenRequest(m_pen, request, &code), QELNET_OK);
        EXPECT_EQ(Value("LastRequestSize"), size);
        // Sent twice: the request stays the caller's after a send.
        EXPECT_EQ(QelNet_PenRequest(m_pen, request, &code), QELNET_OK);
        EXPECT_EQ(QelNet_ReleaseRequest(request, &code), QELNET_OK);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 0u);
    }
    EXPECT_EQ(Value("RequestCount"), 6u);
}

TEST_F(PenTransferEntry, RequestEntriesRefuseNullsAndSizesAboveSixteenBitsWithoutLibraryCall) {
    void* request = &request;
    const std::uint32_t callsBefore = QelSim_TotalCalls();
    EXPECT_EQ(QelNet_CreateRequest(0x10000, &request, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_CreateRequest(1, nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_ReleaseRequest(nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_PenRequest(m_pen, nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_PenGetImage(m_pen, 0, 1, nullptr, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelNet_PenDfuDownload(m_pen, nullptr, 1, 0, nullptr), QELNET_E_ARGUMENT);
    ASSERT_EQ(QelNet_CreateRequest(1, &request, nullptr), QELNET_OK);
    const std::uint32_t callsWithRequest = QelSim_TotalCalls();
    EXPECT_EQ(QelNet_PenRequest(nullptr, request, nullptr), QELNET_E_ARGUMENT);
    void* image = &image;
    EXPECT_EQ(QelNet_PenGetImage(nullptr, 0, 1, &image, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(image, nullptr);
    const std::uint8_t byte = 1;
    EXPECT_EQ(QelNet_PenDfuDownload(nullptr, &byte, 1, 0, nullptr), QELNET_E_ARGUMENT);
    EXPECT_EQ(QelSim_TotalCalls(), callsWithRequest);
    EXPECT_GT(callsWithRequest, callsBefore);
    EXPECT_EQ(QelNet_ReleaseRequest(request, nullptr), QELNET_OK);
}

// Each failing library call of an entry gives its code, leaves the out
// value null and no handle open.
TEST_F(PenTransferEntry, FailuresGiveTheLibrarysCodeAndLeaveNothingOpen) {
    const SLibraryFault requestFaults[] = {{"QEL_CreateRequest", QEL_E_NO_MEMORY}, {"QEL_RequestPtr", QEL_E_DEVICE}};
    for (const SLibraryFault& fault : requestFaults) {
        SCOPED_TRACE(fault.m_function);
        ASSERT_EQ(QelSim_FailNext(fault.m_function, fault.m_code, 1), QEL_OK);
        void* request = &request;
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_CreateRequest(4, &request, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, fault.m_code);
        EXPECT_EQ(request, nullptr);
    }
    const SLibraryFault imageFaults[] = {
        {"QEL_PenGetImage", QEL_E_NOT_CONNECTED}, {"QEL_PenGetImage", QEL_E_PEN_REMOVED}, {"QEL_RequestPtr", -9}};
    for (const SLibraryFault& fault : imageFaults) {
        SCOPED_TRACE(fault.m_function);
        ASSERT_EQ(QelSim_FailNext(fault.m_function, fault.m_code, 1), QEL_OK);
        void* image = &image;
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_PenGetImage(m_pen, 1, 2, &image, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, fault.m_code);
        EXPECT_EQ(image, nullptr);
    }
    ASSERT_EQ(QelSim_NullNext("QEL_PenGetImage"), QEL_OK);
    void* image = nullptr;
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_PenGetImage(m_pen, 1, 2, &image, &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, static_cast<std::int32_t>(0x80070006u));

    void* request = nullptr;
    ASSERT_EQ(QelNet_CreateRequest(4, &request, nullptr), QELNET_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_PenRequest", QEL_E_DEVICE, 1), QEL_OK);
    EXPECT_EQ(QelNet_PenRequest(m_pen, request, &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(QelNet_ReleaseRequest(request, nullptr), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 0u);
}

TEST_F(PenTransferEntry, ImageIsAnOwnedRequestOfOffsetThenSize) {
    void* image = nullptr;
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_PenGetImage(m_pen, 0x0102, 0xFFFF, &image, &code), QELNET_OK);
    EXPECT_EQ(Value("LastImageOffset"), 0x0102u);
    EXPECT_EQ(Value("LastImageSize"), 0xFFFFu);
    // The library's image handle is the one held: no duplicate was made.
    EXPECT_EQ(QelSim_CallCount("QEL_DuplicateHandle"), 0);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 1u);
    EXPECT_EQ(QelNet_PenRequest(m_pen, image, &code), QELNET_OK);
    EXPECT_EQ(Value("LastRequestSize"), 0xFFFFu);
    EXPECT_EQ(QelNet_ReleaseRequest(image, &code), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 0u);
}

TEST_F(PenTransferEntry, DownloadCarriesTheCallersBytesToTheirAddressAndClosesItsBuffer) {
    ASSERT_EQ(QelNet_PenDfuDetach(m_pen, nullptr), QELNET_OK);
    std::vector<std::uint8_t> firmware(300);
    std::iota(firmware.begin(), firmware.end(), std::uint8_t{7});
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_PenDfuDownload(m_pen, firmware.data(), 200, 0xFFFFFF00u, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenDfuDownload(m_pen, firmware.data() + 200, 100, 0xFFFFFF00u + 200, &code), QELNET_OK);
    EXPECT_EQ(QelNet_PenDfuDownload(m_pen, nullptr, 0, 0xFFFFFF00u, &code), QELNET_OK);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    std::uint32_t address = 0;
    EXPECT_EQ(DfuImage(address), firmware);
    EXPECT_EQ(address, 0xFFFFFF00u);
    EXPECT_EQ(Value("DfuBytes"), 300u);
    EXPECT_EQ(Value("DfuDownloadCount"), 3u);
}

TEST_F(PenTransferEntry, DownloadFailuresGiveTheLibrarysCodeAndCloseTheBuffer) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    std::int32_t code = 0;
    // Not detached: the library refuses.
    EXPECT_EQ(QelNet_PenDfuDownload(m_pen, bytes, 4, 0, &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, QEL_E_BAD_STATE);
    ASSERT_EQ(QelNet_PenDfuDetach(m_pen, nullptr), QELNET_OK);
    const SLibraryFault faults[] = {
        {"QEL_CreateBuffer", QEL_E_NO_MEMORY}, {"QEL_BufferPtr", QEL_E_DEVICE}, {"QEL_DfuDownload", QEL_E_PEN_REMOVED}};
    for (const SLibraryFault& fault : faults) {
        SCOPED_TRACE(fault.m_function);
        ASSERT_EQ(QelSim_FailNext(fault.m_function, fault.m_code, 1), QEL_OK);
        EXPECT_EQ(QelNet_PenDfuDownload(m_pen, bytes, 4, 0, &code), QELNET_E_LIBRARY);
        EXPECT_EQ(code, fault.m_code);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    }
    EXPECT_EQ(Value("DfuBytes"), 0u);
}

// The entries that copy the caller's bytes into a buffer of the library's,
// and the pen's values that tell what the library sent.
struct SByteEntry {
    const char* m_name;
    std::int32_t (*m_send)(void* pen, const std::uint8_t* data, std::uint32_t size, std::int32_t* code);
    const char* m_sends;
    const char* m_lastSize;
};
const SByteEntry kByteEntries[] = {
    {"QelNet_PenWrite",
     [](void* pen, const std::uint8_t* data, std::uint32_t size, std::int32_t* code) {
         return QelNet_PenWrite(pen, data, size, 9, code);
     },
     "WriteCount", "LastWriteSize"},
    {"QelNet_PenDfuDownload",
     [](void* pen, const std::uint8_t* data, std::uint32_t size, std::int32_t* code) {
         return QelNet_PenDfuDownload(pen, data, size, 0x100, code);
     },
     "DfuDownloadCount", "DfuLastSize"},
};

// The ABI is public: whatever size a caller names, the bytes go only into a
// buffer whose record says it holds exactly that many, and a library that
// gives fewer is never written past (the sanitizer build shows an overrun).
TEST_F(PenTransferEntry, BytesGoOnlyIntoABufferThatHoldsExactlyTheirSize) {
    ASSERT_EQ(QelNet_PenDfuDetach(m_pen, nullptr), QELNET_OK);
    struct SGiven {
        std::uint32_t m_asked;
        std::uint32_t m_given;
        std::int32_t m_status;
    };
    const SGiven cases[] = {{5, 4, QELNET_E_ARGUMENT},
                            {1, 0, QELNET_E_ARGUMENT},
                            {4, 8, QELNET_E_ARGUMENT},
                            {4, 4, QELNET_OK},
                            {0, 0, QELNET_OK}};
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const SByteEntry& entry : kByteEntries) {
        for (const SGiven& given : cases) {
            SCOPED_TRACE(std::string(entry.m_name) + " of " + std::to_string(given.m_asked) + " into " +
                         std::to_string(given.m_given));
            const std::uint64_t sends = Value(entry.m_sends);
            ASSERT_EQ(QelSim_BufferSizeNext(given.m_given), QEL_OK);
            std::int32_t code = 77;
            EXPECT_EQ(entry.m_send(m_pen, bytes, given.m_asked, &code), given.m_status);
            EXPECT_EQ(code, 77);
            EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
            const bool sent = given.m_status == QELNET_OK;
            EXPECT_EQ(Value(entry.m_sends), sends + (sent ? 1 : 0));
            if (sent) {
                EXPECT_EQ(Value(entry.m_lastSize), given.m_asked);
            }
        }
    }
}

// Null data is no bytes: refused with a size before the library is asked,
// sent as an empty buffer without one.
TEST_F(PenTransferEntry, NullDataIsRefusedWithASizeAndSentEmptyWithout) {
    ASSERT_EQ(QelNet_PenDfuDetach(m_pen, nullptr), QELNET_OK);
    for (const SByteEntry& entry : kByteEntries) {
        SCOPED_TRACE(entry.m_name);
        const std::uint32_t calls = QelSim_TotalCalls();
        EXPECT_EQ(entry.m_send(m_pen, nullptr, 1, nullptr), QELNET_E_ARGUMENT);
        EXPECT_EQ(entry.m_send(m_pen, nullptr, 0xFFFFFFFFu, nullptr), QELNET_E_ARGUMENT);
        EXPECT_EQ(QelSim_TotalCalls(), calls);
        EXPECT_EQ(entry.m_send(m_pen, nullptr, 0, nullptr), QELNET_OK);
        EXPECT_EQ(Value(entry.m_sends), 1u);
        EXPECT_EQ(Value(entry.m_lastSize), 0u);
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 0u);
    }
}

// What each resume saw when it ran: its context, the thread, and how many pens had been added.
struct SResume {
    void* m_context;
    std::thread::id m_thread;
    int m_addedPens;

    bool operator==(const SResume&) const = default;
};
std::vector<SResume> g_resumed;
int g_addedPens = 0;

void QELNET_CALL RecordingResume(void* context) {
    g_resumed.push_back({context, std::this_thread::get_id(), g_addedPens});
}

std::int32_t QELNET_CALL CountingPenEvent(void*, void*, void*, const QelNetPenEventData* event) {
    g_addedPens += event->kind == QELNET_PEN_ADDED ? 1 : 0;
    return 0;
}

// An observed component, whose context is the only one its resumes run with.
class ResumeEntry : public NativeAbiTest {
protected:
    void SetUp() override {
        NativeAbiTest::SetUp();
        g_resumed.clear();
        g_addedPens = 0;
        ASSERT_EQ(QelNet_SetResumeForwarder(&RecordingResume), QELNET_OK);
        ASSERT_EQ(QelNet_SetPenEventForwarder(&CountingPenEvent), QELNET_OK);
        ASSERT_EQ(QelNet_CreateObserved(&m_component, Context(), nullptr, nullptr, nullptr), QELNET_OK);
    }

    void TearDown() override {
        NativeAbiTest::TearDown();
        QelNet_SetPenEventForwarder(nullptr);
        QelNet_SetResumeForwarder(nullptr);
    }

    void* Context() { return &m_context; }

    int m_context = 0;
};

// A resume waits behind what was queued before it: a pen announced first is
// tracked when the forwarder runs.
TEST_F(ResumeEntry, PostFromAnyThreadResumesOnTheCreatingThreadBehindWhatWasQueued) {
    ASSERT_EQ(QelSim_AddPen(kPen, "pen", 3), QEL_OK);
    std::int32_t code = 0;
    ASSERT_EQ(QelNet_PostResume(m_component, Context(), &code), QELNET_OK);
    std::thread([&] { EXPECT_EQ(QelNet_PostResume(m_component, Context(), nullptr), QELNET_OK); }).join();
    EXPECT_TRUE(g_resumed.empty());
    EXPECT_EQ(g_addedPens, 0);
    Pump();
    const std::thread::id creating = std::this_thread::get_id();
    EXPECT_EQ(g_resumed, (std::vector<SResume>{{Context(), creating, 1}, {Context(), creating, 1}}));
    EXPECT_EQ(QelNet_PostResume(nullptr, Context(), nullptr), QELNET_E_ARGUMENT);
}

// Any program may post to a window, and contexts are small numbers: a resume
// reaching one component's window that names another's context, or none,
// runs nothing, on neither thread.
TEST_F(ResumeEntry, ResumeNamingAnotherComponentsContextRunsNothing) {
    int otherContext = 0;
    void* other = nullptr;
    std::promise<void> made;
    std::promise<void> posted;
    std::future<void> postedDone = posted.get_future();
    std::thread otherThread([&] {
        EXPECT_EQ(QelNet_CreateObserved(&other, &otherContext, nullptr, nullptr, nullptr), QELNET_OK);
        made.set_value();
        postedDone.wait();
        Pump();
        EXPECT_EQ(QelNet_Release(std::exchange(other, nullptr), nullptr), QELNET_OK);
    });
    made.get_future().wait();
    EXPECT_EQ(QelNet_PostResume(m_component, &otherContext, nullptr), QELNET_OK);
    EXPECT_EQ(QelNet_PostResume(m_component, nullptr, nullptr), QELNET_OK);
    Pump();
    posted.set_value();
    otherThread.join();
    EXPECT_TRUE(g_resumed.empty());

    // Its own context still resumes.
    ASSERT_EQ(QelNet_PostResume(m_component, Context(), nullptr), QELNET_OK);
    Pump();
    EXPECT_EQ(g_resumed, (std::vector<SResume>{{Context(), std::this_thread::get_id(), 0}}));
}

// A resume still queued when the component goes is lost with its window:
// whoever posted it must end its work on the release.
TEST_F(ResumeEntry, ResumeQueuedAtReleaseIsDropped) {
    ASSERT_EQ(QelNet_PostResume(m_component, Context(), nullptr), QELNET_OK);
    ASSERT_EQ(QelNet_Release(std::exchange(m_component, nullptr), nullptr), QELNET_OK);
    Pump();
    EXPECT_TRUE(g_resumed.empty());
}

TEST_F(ResumeEntry, WithoutForwarderAResumeCallsNothing) {
    ASSERT_EQ(QelNet_SetResumeForwarder(nullptr), QELNET_OK);
    ASSERT_EQ(QelNet_PostResume(m_component, Context(), nullptr), QELNET_OK);
    Pump();
    EXPECT_TRUE(g_resumed.empty());
}

} // namespace
