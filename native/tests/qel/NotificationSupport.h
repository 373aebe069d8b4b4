#pragma once

// Helpers shared by the event, notifier and sink tests: items whose events
// the tests post and a sink that records what it is called for.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CodeOf.h"
#include "MessagePump.h"
#include "QelSim.h"
#include "QelTest.h"
#include "Win32Api.h"
#include "qel/CEvent.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/ContainedFailure.h"
#include "qel/IEventSink.h"

namespace qeltest {

inline constexpr UINT kNotification = 0x83E8;

inline HINSTANCE ThisModule() { return GetModuleHandleA(nullptr); }

// A library object whose events the tests post: an identifier.
inline void* NewItem(std::uint64_t number) {
    void* hItem = nullptr;
    EXPECT_EQ(QelSim_CreateId(number, &hItem), QEL_OK);
    return hItem;
}

// A handle carried in an event's param1 (handles fit in 32 bits).
inline void* CarriedHandle(const qel::CEvent& event) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(event->param1));
}

inline bool NotificationQueued() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, kNotification, kNotification, PM_NOREMOVE) != FALSE;
}

// What the notifier contained while a CContainedLog lived: where, the code
// of the CException (0 for any other exception), and the context it came
// with (that of a notifier made without one unless a test names it).
struct SContained {
    qel::EContainedAt where;
    std::int32_t code;
    void* context = nullptr;

    bool operator==(const SContained&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SContained& contained) {
    return out << "at " << static_cast<std::int32_t>(contained.where) << " code " << contained.code << " context "
               << contained.context;
}

using ContainedLog = std::vector<SContained>;

// Installs the contained-failure hook for its lifetime; one at a time.
class CContainedLog {
public:
    CContainedLog() {
        s_pEntries = &m_entries;
        qel::SetContainedFailureHook(&Record);
    }
    ~CContainedLog() {
        qel::SetContainedFailureHook(nullptr);
        s_pEntries = nullptr;
    }
    CContainedLog(const CContainedLog&) = delete;
    CContainedLog& operator=(const CContainedLog&) = delete;

    const ContainedLog& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

private:
    static void Record(qel::EContainedAt where, void* pContext, const std::exception_ptr& failure) noexcept {
        std::int32_t code = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const qel::CException& e) {
            code = e.Code();
        } catch (...) {
        }
        s_pEntries->push_back({where, code, pContext});
    }

    inline static ContainedLog* s_pEntries = nullptr;
    ContainedLog m_entries;
};

// One call of a sink's handler; param2 tells the events of a test apart.
struct SCall {
    std::string sink;
    std::string handler;
    std::uint32_t param2;

    bool operator==(const SCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SCall& call) {
    return out << call.sink << '.' << call.handler << '(' << call.param2 << ')';
}

using CallLog = std::vector<SCall>;

// A sink that logs its calls. Like the pen, it takes over the buffer of a
// raw-data event in both handlers; hooks let a test act inside a handler.
class CRecordingSink : public qel::IEventSink {
public:
    using Hook = std::function<void(const qel::CEvent&)>;

    CRecordingSink(std::string name, void* hItem, qel::CEventNotifier& notifier, CallLog& log)
        : IEventSink(hItem, notifier), m_name(std::move(name)), m_log(log) {}
    ~CRecordingSink() noexcept(false) override { Unregister(); }

    void OnEvent(const qel::CEvent& event) override { Handle("OnEvent", event, m_onEvent); }
    void Cleanup(const qel::CEvent& event) override { Handle("Cleanup", event, m_onCleanup); }

    // Posts an event of this sink's item through the library.
    void Post(std::uint32_t param2, std::uint32_t code = 7, std::uint32_t param1Kind = QELSIM_PARAM1_VALUE) {
        ASSERT_EQ(QelSim_PostEvent(*this, code, 0, param2, param1Kind), QEL_OK);
    }

    void* Registration() const { return m_hRegistration; }
    const std::string& Name() const { return m_name; }

    Hook m_onEvent;
    Hook m_onCleanup;

private:
    void Handle(const char* handler, const qel::CEvent& event, const Hook& hook) {
        m_log.push_back({m_name, handler, event->param2});
        if (event->event == QEL_EVENT_RAW_DATA) {
            QEL_CloseHandle(CarriedHandle(event));
        }
        if (hook) {
            hook(event);
        }
    }

    std::string m_name;
    CallLog& m_log;
};

// A notifier with a window, as the component creates it, and sinks on it.
class NotifierTest : public QelTest {
protected:
    void SetUp() override {
        QelTest::SetUp();
        ASSERT_TRUE(m_notifier.Create(ThisModule()));
    }

    void TearDown() override {
        Pump();
        m_notifier.Destroy();
        QelTest::TearDown();
    }

    std::unique_ptr<CRecordingSink> NewSink(const std::string& name, std::uint64_t number = 1) {
        return std::make_unique<CRecordingSink>(name, NewItem(number), m_notifier, m_log);
    }

    // The notifier's window, learnt from a notification it received.
    HWND WindowOf(CRecordingSink& sink) {
        sink.Post(0);
        MSG msg{};
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, kNotification, kNotification, PM_NOREMOVE));
        Pump();
        m_log.clear();
        return msg.hwnd;
    }

    qel::CEventNotifier m_notifier;
    CallLog m_log;
};

} // namespace qeltest
