#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "QelSim.h"
#include "QelTest.h"
#include "Qelcore.h"
#include "Win32Api.h"
#include "component/LManager.h"
#include "qel/CEventNotifier.h"

namespace nettest {

// The identifier number of a pen, 0 for none.
inline std::uint64_t IdOf(const LPen* pPen) { return pPen == nullptr ? 0 : static_cast<std::uint64_t>(pPen->Id()); }

// One callback call, with what the manager reported at that moment.
struct SCall {
    std::string m_name;
    std::uint32_t m_connected = 0;
    std::uint64_t m_firstConnected = 0;
    bool operator==(const SCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SCall& call) {
    return os << "{" << call.m_name << ", connected " << call.m_connected << ", first " << call.m_firstConnected << "}";
}

// Plain callbacks carry no context, so what they see goes into globals.
inline std::vector<SCall> g_calls;
inline const LManager* g_pObserved = nullptr;

// A callback named by set and kind, e.g. Record<'A', 'n'> logs "An".
template <char Set, char Kind>
void Record() {
    SCall call{std::string{Set, Kind}};
    if (g_pObserved != nullptr) {
        call.m_connected = g_pObserved->ConnectedPens();
        call.m_firstConnected = IdOf(g_pObserved->GetFirstConnectedPen());
    }
    g_calls.push_back(call);
}

using qeltest::Pump;

// A notifier window and, once opened, a populated LManager on it whose
// callbacks log into g_calls. Everything is released before the base
// fixture's leak check runs.
class LManagerTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        g_calls.clear();
        g_pObserved = nullptr;
        ASSERT_TRUE(m_notifier.Create(GetModuleHandleA(nullptr)));
    }

    void TearDown() override {
        DeleteManager();
        Pump();
        m_notifier.Destroy();
        QelTest::TearDown();
    }

    LManager& Open(PenCallback funcNew = &Record<'A', 'n'>, PenCallback funcDisconnect = &Record<'A', 'd'>,
                   PenCallback funcReconnect = &Record<'A', 'r'>) {
        m_pManager = LManager::Open(m_notifier);
        g_pObserved = m_pManager;
        m_pManager->SetPenCallbacks(funcNew, funcDisconnect, funcReconnect);
        m_pManager->Populate();
        return *m_pManager;
    }

    void DeleteManager() {
        g_pObserved = nullptr;
        delete std::exchange(m_pManager, nullptr);
    }

    // Adds a simulated pen and delivers its announcement.
    static void AddPen(std::uint64_t penId, std::uint32_t connection) {
        ASSERT_EQ(QelSim_AddPen(penId, "pen", connection), QEL_OK);
        Pump();
    }

    qel::CEventNotifier m_notifier;
    LManager* m_pManager = nullptr;
};

} // namespace nettest
