#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "QelSim.h"
#include "QelTest.h"
#include "Qelcore.h"
#include "component/QelNetNative.h"

namespace abitest {

// Plain C forwarders standing in for the managed ones: each counts its calls
// and returns what the test set, non-zero meaning "the handler threw".
enum EForwarder { kNewPen, kDisconnect, kReconnect };
inline std::array<int, 3> g_forwarderCalls{};
inline std::array<std::int32_t, 3> g_forwarderResults{};

template <int Forwarder>
std::int32_t QELNET_CALL CountingForwarder() {
    ++g_forwarderCalls[Forwarder];
    return g_forwarderResults[Forwarder];
}

// A library function made to fail, and the code it then returns.
struct SLibraryFault {
    const char* m_function;
    std::int32_t m_code;
};

// Dispatches what is queued for this thread through the component's own loop.
inline void Pump() {
    std::uint32_t dispatched = 0;
    QelNetBool quit = QELNET_TRUE;
    ASSERT_EQ(QelNet_DispatchPending(&dispatched, &quit), QELNET_OK);
    ASSERT_EQ(quit, QELNET_FALSE);
}

// The forwarders as the managed side sets them, here the counting ones and
// an optional contained-failure forwarder.
inline QelNetForwarders CountingForwarders(QelNetContainedFailure onContainedFailure = nullptr) {
    return {&CountingForwarder<kNewPen>, &CountingForwarder<kDisconnect>, &CountingForwarder<kReconnect>,
            onContainedFailure};
}

// A component made through the C ABI, with the counting forwarders in place;
// whatever the test did not release is released before the leak check.
class NativeAbiTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_forwarderCalls = {};
        g_forwarderResults = {};
        const QelNetForwarders forwarders = CountingForwarders();
        ASSERT_EQ(QelNet_SetForwarders(&forwarders), QELNET_OK);
    }

    void TearDown() override {
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_Release(std::exchange(m_component, nullptr), &code), QELNET_OK);
        Pump();
        QelNet_SetForwarders(nullptr);
        QelTest::TearDown();
    }

    void Open(void* context = nullptr) {
        ASSERT_EQ(QelNet_Create(&m_component, context, nullptr, nullptr, nullptr), QELNET_OK);
    }

    std::uint32_t ConnectedPens() {
        std::uint32_t count = 0;
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_ConnectedPens(m_component, &count, &code), QELNET_OK);
        return count;
    }

    void* FirstConnectedPen() {
        void* pen = nullptr;
        std::int32_t code = 0;
        EXPECT_EQ(QelNet_FirstConnectedPen(m_component, &pen, &code), QELNET_OK);
        return pen;
    }

    void* m_component = nullptr;
};

} // namespace abitest
