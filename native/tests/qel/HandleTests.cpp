#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "qel/CBuffer.h"
#include "qel/CHandle.h"
#include "qel/CId.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"

using qel::CHandle;
using qel::CSingleInstanceHandle;

static_assert(!std::is_copy_constructible_v<CSingleInstanceHandle>);
static_assert(!std::is_copy_assignable_v<CSingleInstanceHandle>);
static_assert(qel::kInvalidHandleCode == -2147024890);

using HandleTest = QelTest;

TEST_F(HandleTest, NullHandleRaisesInvalidHandleCodeWithoutLibraryCall) {
    const struct {
        const char* name;
        std::function<void()> takeOverNull;
    } cases[] = {
        {"CHandle", [] { CHandle handle(nullptr); }},
        {"CSingleInstanceHandle", [] { CSingleInstanceHandle handle(nullptr); }},
        {"CId", [] { qel::CId id(nullptr); }},
        {"CBuffer", [] { qel::CBuffer buffer(nullptr); }},
        {"CRequest", [] { qel::CRequest request(static_cast<void*>(nullptr)); }},
        {"CImage", [] { qel::CImage image(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf(c.takeOverNull), qel::kInvalidHandleCode);
        EXPECT_EQ(QelSim_TotalCalls(), 0u);
    }
}

TEST_F(HandleTest, TakesOverAndClosesHandle) {
    void* const hBuffer = NewBufferHandle();
    const auto callsBefore = QelSim_TotalCalls();
    {
        CSingleInstanceHandle owner(hBuffer);
        EXPECT_EQ(static_cast<void*>(owner), hBuffer);
        EXPECT_EQ(QelSim_TotalCalls(), callsBefore) << "taking over and reading the raw handle call nothing";
    }
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(HandleTest, DestroyingCopyClosesOnlyItsDuplicate) {
    CHandle source(NewBufferHandle());
    {
        CHandle copy(source);
        EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(source));
        EXPECT_EQ(QelSim_OpenHandles(), 2u);
    }
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_TRUE(BufferUsable(source));
}

TEST_F(HandleTest, CopyWhoseDuplicateFailsRaisesLibraryCode) {
    CHandle source(NewBufferHandle());
    QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([&] { CHandle copy(source); }), QEL_E_NO_MEMORY);
    EXPECT_EQ(Calls("QEL_CloseHandle"), 0u) << "no object was made, so nothing is closed";
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
}

TEST_F(HandleTest, AssignmentFromEqualRawHandleMakesNoLibraryCall) {
    void* const hBuffer = NewBufferHandle();
    CHandle owner(hBuffer);
    // A second object with the same raw value, as a faulty caller could make
    // one; it is never destroyed, so the handle is closed once.
    alignas(CHandle) unsigned char storage[sizeof(CHandle)];
    const CHandle& sameValue = *new (storage) CHandle(hBuffer);
    const auto callsBefore = QelSim_TotalCalls();

    owner = owner;
    owner = sameValue;

    EXPECT_EQ(QelSim_TotalCalls(), callsBefore);
    EXPECT_EQ(static_cast<void*>(owner), hBuffer);
}

TEST_F(HandleTest, AssignmentClosesOwnHandleBeforeDuplicatingOther) {
    CHandle source(NewBufferHandle());
    CHandle target(NewBufferHandle());
    // A failing close must stop the assignment before any duplicate is made.
    QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
    void* const hOld = target;
    EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_DEVICE);
    EXPECT_EQ(Calls("QEL_DuplicateHandle"), 0u);
    EXPECT_EQ(static_cast<void*>(target), hOld);
    EXPECT_TRUE(BufferUsable(target));

    target = source;
    EXPECT_EQ(QelSim_OpenHandles(), 2u);
    EXPECT_NE(static_cast<void*>(target), static_cast<void*>(source));
    EXPECT_TRUE(BufferUsable(target));
}

TEST_F(HandleTest, AssignmentWhoseDuplicateFailsHasClosedOldHandleAndOwnsNothing) {
    CHandle source(NewBufferHandle());
    {
        CHandle target(NewBufferHandle());
        QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);
        EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_NO_MEMORY);
        EXPECT_EQ(QelSim_OpenHandles(), 1u) << "the old handle was closed before the duplicate";
        EXPECT_EQ(Calls("QEL_CloseHandle"), 1u);
    }
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u) << "destruction must not close the stale value again";
    EXPECT_TRUE(BufferUsable(source));
}

TEST_F(HandleTest, FailedAssignmentNeverClosesValueReissuedToAnotherOwner) {
    CHandle source(NewBufferHandle());
    auto* target = new CHandle(NewBufferHandle());
    QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([&] { *target = source; }), QEL_E_NO_MEMORY);
    // Whether or not the library hands out the closed value again, the
    // stale object must leave the new owner's handle alone.
    CHandle other(NewBufferHandle());
    delete target;
    EXPECT_TRUE(BufferUsable(other));
    EXPECT_EQ(QelSim_OpenHandles(), 2u);
}

TEST_F(HandleTest, ObjectWhoseDuplicateFailedBecomesWholeByNextAssignment) {
    CHandle source(NewBufferHandle());
    CHandle target(NewBufferHandle());
    QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_NO_MEMORY);
    const auto closesBefore = Calls("QEL_CloseHandle");

    target = source;

    EXPECT_EQ(Calls("QEL_CloseHandle"), closesBefore) << "nothing was owned, so nothing is closed";
    EXPECT_EQ(QelSim_OpenHandles(), 2u);
    EXPECT_TRUE(BufferUsable(target));
}

TEST_F(HandleTest, FailingCloseInDestructorRaisesLibraryCode) {
    void* const hBuffer = NewBufferHandle();
    EXPECT_EQ(CodeOf([&] {
                  CHandle owner(hBuffer);
                  QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
              }),
              QEL_E_DEVICE);
    EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK) << "the failed close left the handle open";
}

// Raising from a destructor while another exception propagates would end the
// program; the close failure must give way to the exception in flight.
TEST_F(HandleTest, FailingCloseDuringUnwindingLetsPropagatingExceptionThrough) {
    struct CClosesInDestructor {
        void* m_hBuffer;
        ~CClosesInDestructor() noexcept(false) {
            CHandle inner(m_hBuffer);
            QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
        }
    };
    const struct {
        const char* name;
        std::function<void(void*)> failWhileUnwinding;
    } cases[] = {
        {"owner destroyed by unwinding",
         [](void* hBuffer) {
             CHandle owner(hBuffer);
             QelSim_FailNext("QEL_CloseHandle", QEL_E_DEVICE, 1);
             throw std::runtime_error("first");
         }},
        // A destructor run by unwinding may itself make and destroy owners, as
        // a sink's destructor does when it flushes its queued events.
        {"owner made and destroyed inside a destructor run by unwinding",
         [](void* hBuffer) {
             CClosesInDestructor guard{hBuffer};
             throw std::runtime_error("first");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* const hBuffer = NewBufferHandle();
        try {
            c.failWhileUnwinding(hBuffer);
            ADD_FAILURE() << "nothing raised";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "first");
        }
        EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK) << "the failed close left the handle open";
    }
}
