#pragma once

#include <vector>

#include "QelTest.h"
#include "TestWindow.h"

// A populated manager registered with a test window, and helpers that reach
// the simulated pens through it.
class QelPenTest : public QelTest {
protected:
    static constexpr intptr_t kManagerContext = 0x4D;

    void SetUp() override {
        QelTest::SetUp();
        ASSERT_EQ(QEL_Manager(0, &m_hManager), QEL_OK);
        ASSERT_EQ(QEL_RegisterNotification(m_hManager, m_window.Handle(), CTestWindow::kMessage, kManagerContext,
                                           &m_hManagerRegistration),
                  QEL_OK);
        ASSERT_EQ(QEL_ManagerPopulate(m_hManager), QEL_OK);
    }

    void TearDown() override {
        // Null when a test has reset the library under the fixture.
        for (QEL_HANDLE h : {m_hManagerRegistration, m_hManager}) {
            if (h != nullptr) {
                QEL_CloseHandle(h);
            }
        }
        QelTest::TearDown();
    }

    // Adds a pen and returns the handle its announcement brought (the caller's).
    QEL_HANDLE AddPen(uint64_t id, uint32_t connection = 1, const char* name = "Pen") {
        EXPECT_EQ(QelSim_AddPen(id, name, connection), QEL_OK);
        const std::vector<SNotice> notices = m_window.Take();
        EXPECT_EQ(notices.size(), 1u);
        if (notices.size() != 1) {
            return nullptr;
        }
        EXPECT_EQ(notices[0].event, static_cast<uint32_t>(QEL_EVENT_NEW_PEN));
        EXPECT_EQ(notices[0].param2, connection);
        return AsHandle(notices[0].param1);
    }

    QEL_HANDLE Register(QEL_HANDLE object, intptr_t context) {
        QEL_HANDLE registration = nullptr;
        EXPECT_EQ(QEL_RegisterNotification(object, m_window.Handle(), CTestWindow::kMessage, context, &registration),
                  QEL_OK);
        return registration;
    }

    static void Close(std::initializer_list<QEL_HANDLE> handles) {
        for (QEL_HANDLE h : handles) {
            EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
        }
    }

    CTestWindow m_window;
    QEL_HANDLE m_hManager = nullptr;
    QEL_HANDLE m_hManagerRegistration = nullptr;
};
