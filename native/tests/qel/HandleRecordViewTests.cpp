// Rules shared by every wrapper that keeps a pointer to its handle's library
// record: the record is fetched after every construction and assignment, and a
// constructor whose fetch fails closes the handle it already held.
#include <gtest/gtest.h>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "qel/CBuffer.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"

namespace {

struct BufferView {
    using Type = qel::CBuffer;
    static constexpr const char* kCreate = "QEL_CreateBuffer";
    static constexpr const char* kFetch = "QEL_BufferPtr";
    static void* NewRaw() { return NewBufferHandle(3, 5); }
    static Type Create() { return Type(3, 5); }
};

struct RequestView {
    using Type = qel::CRequest;
    static constexpr const char* kCreate = "QEL_CreateRequest";
    static constexpr const char* kFetch = "QEL_RequestPtr";
    static void* NewRaw() { return NewRequestHandle(12); }
    static Type Create() { return Type(12u); }
};

// An image is never created by the system, only taken over.
struct ImageView {
    using Type = qel::CImage;
    static constexpr const char* kFetch = "QEL_RequestPtr";
    static void* NewRaw() { return NewRequestHandle(12); }
};

template <typename TView>
class RecordViewTest : public QelTest {};
using RecordViews = ::testing::Types<BufferView, RequestView, ImageView>;
TYPED_TEST_SUITE(RecordViewTest, RecordViews);

template <typename TView>
class CreatingRecordViewTest : public QelTest {};
using CreatingRecordViews = ::testing::Types<BufferView, RequestView>;
TYPED_TEST_SUITE(CreatingRecordViewTest, CreatingRecordViews);

} // namespace

TYPED_TEST(RecordViewTest, TakeoverWhoseFetchFailsClosesHandle) {
    void* const hRaw = TypeParam::NewRaw();
    QelSim_FailNext(TypeParam::kFetch, QEL_E_DEVICE, 1);
    EXPECT_EQ(CodeOf([&] { typename TypeParam::Type view(hRaw); }), QEL_E_DEVICE);
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

// The close that undoes the takeover runs while the fetch's exception
// propagates: its own failure must not replace that exception or end the program.
TYPED_TEST(RecordViewTest, TakeoverWhoseFetchAndCloseFailRaisesFetchCode) {
    void* const hRaw = TypeParam::NewRaw();
    QelSim_FailNext(TypeParam::kFetch, QEL_E_DEVICE, 1);
    QelSim_FailNext("QEL_CloseHandle", QEL_E_OTHER, 1);
    EXPECT_EQ(CodeOf([&] { typename TypeParam::Type view(hRaw); }), QEL_E_DEVICE);
    EXPECT_EQ(QEL_CloseHandle(hRaw), QEL_OK) << "the failed close left the handle open";
}

TYPED_TEST(RecordViewTest, CopyWhoseFetchFailsClosesDuplicate) {
    const typename TypeParam::Type source(TypeParam::NewRaw());
    QelSim_FailNext(TypeParam::kFetch, QEL_E_DEVICE, 1);
    EXPECT_EQ(CodeOf([&] { typename TypeParam::Type copy(source); }), QEL_E_DEVICE);
    EXPECT_EQ(Calls("QEL_DuplicateHandle"), 1u);
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u);
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
}

TYPED_TEST(RecordViewTest, DestroyingCopyLeavesSourceOpen) {
    const typename TypeParam::Type source(TypeParam::NewRaw());
    {
        const typename TypeParam::Type copy(source);
        EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(source));
    }
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    // Copying again needs the source's handle and record to be alive.
    const typename TypeParam::Type again(source);
    EXPECT_EQ(QelSim_OpenHandles(), 2u);
}

TYPED_TEST(RecordViewTest, EveryAssignmentFetchesRecordAgain) {
    const typename TypeParam::Type source(TypeParam::NewRaw());
    typename TypeParam::Type target(TypeParam::NewRaw());
    const auto fetches = Calls(TypeParam::kFetch);
    const auto total = QelSim_TotalCalls();

    target = target;
    EXPECT_EQ(Calls(TypeParam::kFetch), fetches + 1);
    EXPECT_EQ(QelSim_TotalCalls(), total + 1) << "the fetch is the only call of a self-assignment";

    target = source;
    EXPECT_EQ(Calls(TypeParam::kFetch), fetches + 2);
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u);
    EXPECT_EQ(Calls("QEL_DuplicateHandle"), 1u);
}

TYPED_TEST(RecordViewTest, AssignmentWhoseFetchFailsKeepsNewHandle) {
    const typename TypeParam::Type source(TypeParam::NewRaw());
    typename TypeParam::Type target(TypeParam::NewRaw());
    QelSim_FailNext(TypeParam::kFetch, QEL_E_DEVICE, 1);
    EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_DEVICE);
    EXPECT_EQ(Calls("QEL_CloseHandle"), 1u) << "the old handle is closed";
    EXPECT_EQ(QelSim_OpenHandles(), 2u) << "the source's and the new duplicate";
    EXPECT_NE(static_cast<void*>(target), nullptr);
    EXPECT_NE(static_cast<void*>(target), static_cast<void*>(source));
}

TYPED_TEST(RecordViewTest, AssignmentWhoseDuplicateFailsOwnsNothingUntilAssignedAgain) {
    const typename TypeParam::Type source(TypeParam::NewRaw());
    typename TypeParam::Type target(TypeParam::NewRaw());
    QelSim_FailNext("QEL_DuplicateHandle", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_NO_MEMORY);
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_EQ(Calls(TypeParam::kFetch), 2u) << "no record is fetched for a handle not held";

    target = source;
    EXPECT_EQ(QelSim_OpenHandles(), 2u);
    EXPECT_EQ(Calls(TypeParam::kFetch), 3u);
}

TYPED_TEST(CreatingRecordViewTest, CreationFailureLeavesNothingOpen) {
    const struct {
        const char* name;
        void (*arm)();
        std::int32_t code;
        std::uint32_t closes;
    } cases[] = {
        {"creation fails", [] { QelSim_FailNext(TypeParam::kCreate, QEL_E_NO_MEMORY, 1); }, QEL_E_NO_MEMORY, 0},
        {"creation yields null", [] { QelSim_NullNext(TypeParam::kCreate); }, qel::kInvalidHandleCode, 0},
        {"fetch fails", [] { QelSim_FailNext(TypeParam::kFetch, QEL_E_DEVICE, 1); }, QEL_E_DEVICE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto closes = Calls("QEL_CloseHandle");
        c.arm();
        EXPECT_EQ(CodeOf([] { TypeParam::Create(); }), c.code);
        EXPECT_EQ(Calls("QEL_CloseHandle"), closes + c.closes);
        EXPECT_EQ(QelSim_OpenHandles(), 0u);
    }
}
