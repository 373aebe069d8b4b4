// Failures that the component contains while it dispatches notifications,
// where no caller could hear of them: each reaches the forwarder with the
// context of the component that contained it, the status and code that an
// entry would have returned, and where it happened.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "NativeAbiSupport.h"
#include "Win32Api.h"
#include "qel/CException.h"

using namespace abitest;

namespace {

struct SForwarded {
    void* context;
    std::int32_t status;
    std::int32_t code;
    std::int32_t where;

    bool operator==(const SForwarded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SForwarded& f) {
    return out << "context " << f.context << " status " << f.status << " code " << f.code << " at " << f.where;
}

std::vector<SForwarded> g_forwarded;

void QELNET_CALL RecordContained(void* context, std::int32_t status, std::int32_t code, std::int32_t where) {
    g_forwarded.push_back({context, status, code, where});
}

// Contexts are only compared: any distinct addresses do.
int g_contexts[3];
void* const kContext = &g_contexts[0];

class ContainedFailureTest : public NativeAbiTest {
protected:
    void SetUp() override {
        NativeAbiTest::SetUp();
        g_forwarded.clear();
        const QelNetForwarders forwarders = CountingForwarders(&RecordContained);
        ASSERT_EQ(QelNet_SetForwarders(&forwarders), QELNET_OK);
    }

    // The fixture's component, with the context that its failures must come with.
    void Open() { NativeAbiTest::Open(kContext); }
};

// The announcement is handled inside a window procedure: the pen is not
// tracked, and the failure that stopped its set-up is reported.
TEST_F(ContainedFailureTest, NewPenWhoseSetUpFailsIsReported) {
    const SLibraryFault cases[] = {
        {"QEL_PenId", QEL_E_NO_MEMORY},
        {"QEL_RegisterNotification", QEL_E_NOTIFY_FAILED},
    };
    Open();
    std::uint64_t penId = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_function);
        g_forwarded.clear();
        ASSERT_EQ(QelSim_FailNext(c.m_function, c.m_code, 1), QEL_OK);
        ASSERT_EQ(QelSim_AddPen(++penId, "pen", 3), QEL_OK);
        Pump();

        EXPECT_EQ(g_forwarded, (std::vector<SForwarded>{{kContext, QELNET_E_LIBRARY, c.m_code, QELNET_AT_ON_EVENT}}));
        EXPECT_EQ(ConnectedPens(), 0u);
        EXPECT_EQ(g_forwarderCalls[kNewPen], 0);
    }
}

// The pen counts as connected but has lost its identifier: the failure is
// reported, the queries that need the identifier raise the component's own
// invalid-handle code, described as such, until a reconnection reads a new one.
TEST_F(ContainedFailureTest, ReconnectionWhoseIdentifierCannotBeDuplicatedIsReported) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1), QEL_OK);
    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();

    EXPECT_EQ(g_forwarded,
              (std::vector<SForwarded>{{kContext, QELNET_E_LIBRARY, QEL_E_NO_MEMORY, QELNET_AT_ON_EVENT}}));
    EXPECT_EQ(g_forwarderCalls[kReconnect], 0);
    void* pen = FirstConnectedPen();
    ASSERT_NE(pen, nullptr);
    std::uint64_t number = 0;
    std::int32_t code = 0;
    EXPECT_EQ(QelNet_PenIdNumber(pen, &number, &code), QELNET_E_LIBRARY);
    EXPECT_EQ(code, qel::kInvalidHandleCode);

    ASSERT_EQ(QelSim_ReconnectPen(0x11, 3), QEL_OK);
    Pump();
    EXPECT_EQ(QelNet_PenIdNumber(pen, &number, &code), QELNET_OK);
    EXPECT_EQ(number, 0x11u);
    EXPECT_EQ(g_forwarded.size(), 1u);
}

TEST_F(ContainedFailureTest, EventThatCannotBeClosedAfterItsHandlingIsReported) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    MSG queued{};
    ASSERT_TRUE(PeekMessageA(&queued, nullptr, 0, 0, PM_NOREMOVE));
    // A disconnection calls the library for nothing but the close of its event.
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    Pump();

    EXPECT_EQ(g_forwarded,
              (std::vector<SForwarded>{{kContext, QELNET_E_LIBRARY, QEL_E_DEVICE, QELNET_AT_EVENT_CLOSE}}));
    EXPECT_EQ(ConnectedPens(), 0u);
    EXPECT_EQ(QEL_CloseHandle(reinterpret_cast<void*>(queued.wParam)), QEL_OK) << "the failed close left it open";
}

// Beside each other, every component's failures come with its own context,
// whether its pens go to the process forwarders or to an observer. Each is
// announced the pen present when it is made; those before the failing one
// have theirs dispatched, and the failing one's is the first of the rest.
TEST_F(ContainedFailureTest, EachComponentsFailuresComeWithItsOwnContext) {
    using Create = std::int32_t (*)(void** component, void* context);
    const Create plain = [](void** component, void* context) {
        return QelNet_Create(component, context, nullptr, nullptr, nullptr);
    };
    const Create observed = [](void** component, void* context) {
        return QelNet_CreateObserved(component, context, nullptr, nullptr, nullptr);
    };
    const std::array<Create, std::size(g_contexts)> kinds{plain, observed, plain};
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    for (std::size_t failing = 0; failing < kinds.size(); ++failing) {
        SCOPED_TRACE(failing);
        g_forwarded.clear();
        std::array<void*, kinds.size()> components{};
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            ASSERT_EQ(kinds[i](&components[i], &g_contexts[i]), QELNET_OK);
            if (i < failing) {
                Pump();
            }
        }
        ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_NO_MEMORY, 1), QEL_OK);
        Pump();

        EXPECT_EQ(g_forwarded, (std::vector<SForwarded>{
                                   {&g_contexts[failing], QELNET_E_LIBRARY, QEL_E_NO_MEMORY, QELNET_AT_ON_EVENT}}));
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::uint32_t tracked = 0;
            std::int32_t code = 0;
            EXPECT_EQ(QelNet_TrackedPens(components[i], &tracked, &code), QELNET_OK);
            EXPECT_EQ(tracked, i == failing ? 0u : 1u) << "component " << i;
            EXPECT_EQ(QelNet_Release(components[i], &code), QELNET_OK) << code;
        }
    }
}

// A release that cannot close a pen's registration still discards the pen's
// queued events; a failure there reaches no caller but the forwarder, with
// the context of the component being released.
TEST_F(ContainedFailureTest, FailureWhileAReleaseDiscardsAPensEventsComesWithItsComponentsContext) {
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_PenEvent(0x11, QEL_EVENT_WRITE_AK, 1, 2), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1), QEL_OK);
    ASSERT_EQ(QelSim_FailNext("QEL_EventPtr", QEL_E_NO_MEMORY, 1), QEL_OK);
    std::int32_t code = 0;

    EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), &code), QELNET_E_LIBRARY);

    EXPECT_EQ(code, QEL_E_DEVICE);
    EXPECT_EQ(g_forwarded, (std::vector<SForwarded>{{kContext, QELNET_E_LIBRARY, QEL_E_NO_MEMORY, QELNET_AT_FLUSH}}));
}

// The managed side reports its handlers' exceptions where it catches them.
TEST_F(ContainedFailureTest, ThrowingManagedHandlerIsNotReportedAgain) {
    g_forwarderResults = {1, 1, 1};
    Open();
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    ASSERT_EQ(QelSim_DisconnectPen(0x11), QEL_OK);
    Pump();

    EXPECT_EQ(g_forwarderCalls, (std::array<int, 3>{1, 1, 0}));
    EXPECT_TRUE(g_forwarded.empty());
}

TEST_F(ContainedFailureTest, WithoutAForwarderNothingIsForwarded) {
    const QelNetForwarders withoutContained = CountingForwarders();
    ASSERT_EQ(QelNet_SetForwarders(&withoutContained), QELNET_OK);
    Open();
    ASSERT_EQ(QelSim_FailNext("QEL_PenId", QEL_E_NO_MEMORY, 1), QEL_OK);
    ASSERT_EQ(QelSim_AddPen(0x11, "pen", 3), QEL_OK);
    Pump();
    EXPECT_TRUE(g_forwarded.empty());
    EXPECT_EQ(ConnectedPens(), 0u);
}

// The library does not know the component's own code; its text is the
// component's, by the two-call convention, without asking the library.
TEST_F(ContainedFailureTest, InvalidHandleCodeIsDescribedAsAnInvalidHandle) {
    std::uint32_t length = 0;
    ASSERT_EQ(QelNet_ErrorDescription(qel::kInvalidHandleCode, nullptr, 0, &length), QELNET_OK);
    std::string text(length, '\0');
    ASSERT_EQ(QelNet_ErrorDescription(qel::kInvalidHandleCode, text.data(), length, nullptr), QELNET_OK);
    EXPECT_EQ(text.rfind("Invalid handle", 0), 0u) << text;
    EXPECT_EQ(QelSim_CallCount("QEL_ErrorDescription"), 0);
}

} // namespace
