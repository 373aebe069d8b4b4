#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "qel/CBuffer.h"

using qel::CBuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A new library buffer holding bytes, written through the library's record.
CBuffer Filled(std::uint32_t id, const Bytes& bytes) {
    CBuffer buffer(id, static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(CBuffer::BufferPtr(buffer)->data, bytes.data(), bytes.size());
    }
    return buffer;
}

Bytes Content(const CBuffer& buffer) { return Bytes(buffer->data, buffer->data + buffer->size); }

using BufferTest = QelTest;

} // namespace

TEST_F(BufferTest, RecordShowsIdAndSizeOfHeldBuffer) {
    const CBuffer created(0x01020304u, 5);
    EXPECT_EQ(created->id, 0x01020304u);
    EXPECT_EQ(created->size, 5u);

    const CBuffer takenOver(NewBufferHandle(9, 2));
    EXPECT_EQ(takenOver->id, 9u);
    EXPECT_EQ(takenOver->size, 2u);
}

TEST_F(BufferTest, StaticCreateBufferReturnsOwnedHandleOrRaises) {
    void* const hBuffer = CBuffer::CreateBuffer(4, 6);
    EXPECT_EQ(CBuffer::BufferPtr(hBuffer)->size, 6u);
    EXPECT_EQ(QEL_CloseHandle(hBuffer), QEL_OK);

    QelSim_FailNext("QEL_CreateBuffer", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([] { CBuffer::CreateBuffer(4, 6); }), QEL_E_NO_MEMORY);
    QelSim_FailNext("QEL_BufferPtr", QEL_E_INVALID_HANDLE, 1);
    EXPECT_EQ(CodeOf([] { CBuffer buffer(4, 6); }), QEL_E_INVALID_HANDLE);
}

TEST_F(BufferTest, RecordAfterFailedAssignment) {
    const struct {
        const char* name;
        const char* failing;
        bool keepsOldContent; // false: no record that could belong to the held handle
    } cases[] = {
        {"close of the old handle fails", "QEL_CloseHandle", true},
        {"duplicate fails", "QEL_DuplicateHandle", false},
        {"fetch fails", "QEL_BufferPtr", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CBuffer source = Filled(1, {1, 2});
        CBuffer target = Filled(2, {7, 8, 9});
        QelSim_FailNext(c.failing, QEL_E_DEVICE, 1);
        EXPECT_EQ(CodeOf([&] { target = source; }), QEL_E_DEVICE);
        if (c.keepsOldContent) {
            ASSERT_NE(target.operator->(), nullptr);
            EXPECT_EQ(Content(target), (Bytes{7, 8, 9}));
        } else {
            EXPECT_EQ(target.operator->(), nullptr);
        }
        target = source;
        EXPECT_EQ(Content(target), (Bytes{1, 2}));
    }
}

TEST_F(BufferTest, WriteCopiesWhatFitsAtOffset) {
    const struct {
        const char* name;
        Bytes target;
        std::uint32_t offset;
        Bytes source;
        std::uint32_t count;
        Bytes result;
    } cases[] = {
        {"shorter source keeps the rest", {1, 2, 3, 4, 5}, 1, {9, 8}, 2, {1, 9, 8, 4, 5}},
        {"longer source is cut to the room", {1, 2, 3, 4}, 2, {7, 6, 5, 4}, 2, {1, 2, 7, 6}},
        {"exact fit", {1, 2, 3}, 0, {4, 5, 6}, 3, {4, 5, 6}},
        {"empty source", {1, 2}, 1, {}, 0, {1, 2}},
        {"offset equal to size", {1, 2}, 2, {5}, 0, {1, 2}},
        // The room would wrap around to a huge value and the copy run past the data.
        {"offset beyond size", {1, 2}, 3, {5}, 0, {1, 2}},
        {"largest offset", {1, 2}, 0xFFFFFFFFu, {5, 6, 7}, 0, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer target = Filled(11, c.target);
        const CBuffer source = Filled(22, c.source);
        const auto calls = QelSim_TotalCalls();

        EXPECT_EQ(target.Write(c.offset, source), c.count);

        EXPECT_EQ(QelSim_TotalCalls(), calls) << "Write makes no library call";
        EXPECT_EQ(Content(target), c.result);
        EXPECT_EQ(target->id, 11u);
        EXPECT_EQ(Content(source), c.source);
    }
}

TEST_F(BufferTest, WriteFromSameBufferMovesOverlappingBytes) {
    CBuffer buffer = Filled(1, {1, 2, 3, 4});
    const CBuffer sameLibraryBuffer(buffer);
    EXPECT_EQ(buffer.Write(1, sameLibraryBuffer), 3u);
    EXPECT_EQ(Content(buffer), (Bytes{1, 1, 2, 3}));
    EXPECT_EQ(buffer.Write(1, buffer), 3u);
    EXPECT_EQ(Content(buffer), (Bytes{1, 1, 1, 2}));
}

TEST_F(BufferTest, AppendJoinsDataInNewLibraryBuffer) {
    const struct {
        const char* name;
        Bytes own;
        Bytes other;
    } cases[] = {
        {"both with data", {1, 2}, {3, 4, 5}},
        {"empty other", {1, 2}, {}},
        {"empty own", {}, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer buffer = Filled(5, c.own);
        const CBuffer other = Filled(6, c.other);
        const CBuffer earlierCopy(buffer);

        EXPECT_EQ(&(buffer += other), &buffer);

        Bytes joined = c.own;
        joined.insert(joined.end(), c.other.begin(), c.other.end());
        EXPECT_EQ(buffer->id, 5u);
        EXPECT_EQ(Content(buffer), joined);
        EXPECT_EQ(Content(other), c.other);
        EXPECT_EQ(QelSim_OpenHandles(), 3u) << "the joined buffer, the other and the copy's old one";
        // The earlier copy still holds the old library buffer: its content,
        // and not what is written to the new one.
        buffer.Write(0, Filled(0, Bytes(joined.size(), 0xEE)));
        EXPECT_EQ(Content(earlierCopy), c.own);
    }
}

TEST_F(BufferTest, AppendToItselfDoublesContent) {
    CBuffer buffer = Filled(8, {1, 2, 3});
    buffer += buffer;
    EXPECT_EQ(buffer->id, 8u);
    EXPECT_EQ(Content(buffer), (Bytes{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
}

// The append makes its calls in this order: 1 create the joined buffer, 2 fetch
// its record, 3 close this buffer's old handle, 4 duplicate the joined one,
// 5 fetch its record for this object, 6 close the joined buffer's own handle.
TEST_F(BufferTest, AppendFailureAtEachStep) {
    const struct {
        const char* name;
        std::uint32_t failingCall;
        bool unchanged;            // still the old buffer with its content
        std::uint32_t openHandles; // the other's, and the one this object holds, if any
    } cases[] = {
        {"creating the joined buffer", 1, true, 2},
        {"fetching the joined buffer's record", 2, true, 2},
        {"closing the old handle", 3, true, 2},
        {"duplicating the joined buffer", 4, false, 1},
        {"fetching the record for the new handle", 5, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer buffer = Filled(5, {1, 2});
        const CBuffer other = Filled(6, {3});
        void* const hOld = buffer;
        QelSim_FailNthCall(c.failingCall, QEL_E_DEVICE);

        EXPECT_EQ(CodeOf([&] { buffer += other; }), QEL_E_DEVICE);

        if (c.unchanged) {
            EXPECT_EQ(static_cast<void*>(buffer), hOld);
            EXPECT_EQ(Content(buffer), (Bytes{1, 2}));
        } else {
            EXPECT_EQ(buffer.operator->(), nullptr);
        }
        EXPECT_EQ(QelSim_OpenHandles(), c.openHandles) << "the joined buffer's own handle is closed";
        EXPECT_EQ(Content(other), (Bytes{3}));
    }
}

// A size sum that wraps would make the joined buffer too small for the copies.
TEST_F(BufferTest, AppendWhoseSizesOverflowIsRefusedAndChangesNothing) {
    CBuffer buffer = Filled(5, {1, 2, 3, 4});
    const CBuffer other = Filled(6, {9, 9});
    _QEL_BUFFER* const pRecord = CBuffer::BufferPtr(buffer);
    void* const hOld = buffer;
    pRecord->size = 0xFFFFFFFFu; // as a library buffer of the largest size would show

    EXPECT_EQ(CodeOf([&] { buffer += other; }), QEL_E_INVALID_ARG);

    EXPECT_EQ(Calls("QEL_CreateBuffer"), 2u) << "no joined buffer was created";
    EXPECT_EQ(static_cast<void*>(buffer), hOld);
    EXPECT_EQ(buffer->size, 0xFFFFFFFFu);
    pRecord->size = 4;
    EXPECT_EQ(Content(buffer), (Bytes{1, 2, 3, 4}));
}

// A buffer left without a record (its assignment's duplicate or fetch failed,
// or the fetch gave none) must not be read through: appending and writing
// refuse it from either side, as a buffer without a handle, without asking
// the library anything, and leave the other buffer as it was.
TEST_F(BufferTest, BufferWithoutARecordIsRefusedOnEitherSide) {
    const struct {
        const char* name;
        void (*arm)();
    } states[] = {
        {"duplicate failed", [] { QelSim_FailNext("QEL_DuplicateHandle", QEL_E_DEVICE, 1); }},
        {"fetch failed", [] { QelSim_FailNext("QEL_BufferPtr", QEL_E_DEVICE, 1); }},
        {"fetch gave no record", [] { QelSim_NullNext("QEL_BufferPtr"); }},
    };
    const struct {
        const char* name;
        void (*run)(CBuffer& recordless, CBuffer& whole);
    } operations[] = {
        {"append to it", [](CBuffer& recordless, CBuffer& whole) { recordless += whole; }},
        {"append it", [](CBuffer& recordless, CBuffer& whole) { whole += recordless; }},
        {"write into it", [](CBuffer& recordless, CBuffer& whole) { recordless.Write(0, whole); }},
        {"write from it", [](CBuffer& recordless, CBuffer& whole) { whole.Write(0, recordless); }},
    };
    for (const auto& state : states) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(state.name) + ", " + operation.name);
            CBuffer whole = Filled(1, {1, 2, 3});
            CBuffer recordless = Filled(2, {4});
            state.arm();
            try {
                recordless = whole;
            } catch (const qel::CException&) {
            }
            ASSERT_EQ(recordless.operator->(), nullptr);
            void* const hWhole = whole;
            const auto calls = QelSim_TotalCalls();

            EXPECT_EQ(CodeOf([&] { operation.run(recordless, whole); }), qel::kInvalidHandleCode);

            EXPECT_EQ(QelSim_TotalCalls(), calls);
            EXPECT_EQ(static_cast<void*>(whole), hWhole);
            EXPECT_EQ(Content(whole), (Bytes{1, 2, 3}));
        }
    }
}

// The joined buffer of an append may come without a record too: the append
// is refused and this buffer keeps its own.
TEST_F(BufferTest, AppendWhoseJoinedBufferHasNoRecordChangesNothing) {
    CBuffer buffer = Filled(5, {1, 2});
    const CBuffer other = Filled(6, {3});
    void* const hOld = buffer;
    QelSim_NullNext("QEL_BufferPtr");

    EXPECT_EQ(CodeOf([&] { buffer += other; }), qel::kInvalidHandleCode);

    EXPECT_EQ(static_cast<void*>(buffer), hOld);
    EXPECT_EQ(Content(buffer), (Bytes{1, 2}));
    EXPECT_EQ(QelSim_OpenHandles(), 2u) << "the joined buffer is closed";
}
