// Error texts, identifiers, buffers and requests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "QelTest.h"

namespace {

using QelObjects = QelTest;

// The two-call text convention, as a caller uses it.
template <class F>
std::string TwoCallText(F call) {
    uint32_t length = 0;
    EXPECT_EQ(call(nullptr, 0u, &length), QEL_OK);
    std::string text(length, '\0');
    EXPECT_EQ(call(text.data(), length, nullptr), QEL_OK);
    return text;
}

std::string ErrorText(int32_t code) {
    return TwoCallText([code](char* b, uint32_t s, uint32_t* l) { return QEL_ErrorDescription(code, b, s, l); });
}

TEST_F(QelObjects, EveryErrorCodeHasItsOwnTextAndUnknownCodesAGenericOne) {
    const std::vector<int32_t> known = {QEL_OK,          QEL_E_INVALID_HANDLE, QEL_E_INVALID_ARG,
                                        QEL_E_NO_MEMORY, QEL_E_NOT_CONNECTED,  QEL_E_PEN_REMOVED,
                                        QEL_E_BAD_STATE, QEL_E_BAD_KEY,        QEL_E_NOTIFY_FAILED,
                                        QEL_E_DEVICE,    QEL_E_OTHER};
    std::set<std::string> texts;
    for (int32_t code : known) {
        SCOPED_TRACE(code);
        const std::string text = ErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\0'), std::string::npos) << "the reported length counts a terminator";
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
    }
    const std::string generic = ErrorText(-55);
    EXPECT_FALSE(generic.empty());
    EXPECT_EQ(texts.count(generic), 0u);
    for (int32_t unknown : {-10, 12345, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ErrorText(unknown), generic) << unknown;
    }
}

TEST_F(QelObjects, TextFillWritesAtMostSizeCharacters) {
    const std::string full = ErrorText(QEL_E_NOT_CONNECTED);
    ASSERT_GT(full.size(), 4u);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t length = 0;
    EXPECT_EQ(QEL_ErrorDescription(QEL_E_NOT_CONNECTED, buffer, 4, &length), QEL_OK);
    EXPECT_EQ(length, full.size());
    EXPECT_EQ(std::string(buffer, 4), full.substr(0, 4));
    EXPECT_EQ(buffer[4], '#') << "wrote past size";
    // Neither a buffer nor a length: nothing to do with the text.
    EXPECT_EQ(QEL_ErrorDescription(QEL_OK, nullptr, 0, nullptr), QEL_E_INVALID_ARG);
}

struct SIdCase {
    uint64_t m_number;
    const char* m_text;
    QEL_RESULT m_valid;
};

TEST_F(QelObjects, IdentifiersReportNumberTextAndValidity) {
    const std::vector<SIdCase> cases = {
        {0, "0000000000000000", 1},
        {0xFF, "00000000000000FF", 0},
        {0x0123456789ABCDEFull, "0123456789ABCDEF", 0},
        {UINT64_MAX, "FFFFFFFFFFFFFFFF", 0},
    };
    for (const SIdCase& c : cases) {
        SCOPED_TRACE(c.m_text);
        QEL_HANDLE id = nullptr;
        ASSERT_EQ(QelSim_CreateId(c.m_number, &id), QEL_OK);
        EXPECT_EQ(QEL_IdIsValid(id), c.m_valid);
        uint64_t number = 0;
        EXPECT_EQ(QEL_IdToNum(id, &number), QEL_OK);
        EXPECT_EQ(number, c.m_number);
        EXPECT_EQ(TwoCallText([id](char* b, uint32_t s, uint32_t* l) { return QEL_IdToString(id, b, s, l); }),
                  c.m_text);
        EXPECT_EQ(QEL_CloseHandle(id), QEL_OK);
    }
}

TEST_F(QelObjects, IdentifiersCompareByNumberNotByHandle) {
    QEL_HANDLE a = nullptr;
    QEL_HANDLE sameNumber = nullptr;
    QEL_HANDLE other = nullptr;
    ASSERT_EQ(QelSim_CreateId(42, &a), QEL_OK);
    ASSERT_EQ(QelSim_CreateId(42, &sameNumber), QEL_OK);
    ASSERT_EQ(QelSim_CreateId(43, &other), QEL_OK);
    EXPECT_EQ(QEL_IdCompare(a, a), 0);
    EXPECT_EQ(QEL_IdCompare(a, sameNumber), 0);
    EXPECT_EQ(QEL_IdCompare(a, other), 1);
    EXPECT_EQ(QEL_IdCompare(other, a), 1);
    for (QEL_HANDLE h : {a, sameNumber, other}) {
        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelObjects, NewBuffersHoldTheirIdSizeAndZeroedData) {
    for (uint32_t size : {0u, 1u, 9u, 4096u}) {
        SCOPED_TRACE(size);
        QEL_HANDLE h = nullptr;
        ASSERT_EQ(QEL_CreateBuffer(0xCAFE, size, &h), QEL_OK);
        _QEL_BUFFER* record = nullptr;
        ASSERT_EQ(QEL_BufferPtr(h, &record), QEL_OK);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(record->id), 0xCAFEu);
        EXPECT_EQ(static_cast<uint32_t>(record->size), size);
        // The declared record has one data byte even when the buffer is empty.
        for (uint32_t i = 0; i < std::max(size, 1u); ++i) {
            ASSERT_EQ(record->data[i], 0) << i;
        }
        std::memset(record->data, 0x5C, size);
        EXPECT_EQ(QEL_CloseHandle(h), QEL_OK);
    }
}

TEST_F(QelObjects, BuffersTooLargeToAllocateAreRefusedAsOutOfMemory) {
    for (uint32_t size : {0xFFFFFFFFu, 0x80000000u, 64u * 1024u * 1024u + 1u}) {
        QEL_HANDLE h = reinterpret_cast<QEL_HANDLE>(1);
        EXPECT_EQ(QEL_CreateBuffer(1, size, &h), QEL_E_NO_MEMORY) << size;
        EXPECT_EQ(h, reinterpret_cast<QEL_HANDLE>(1)) << "failure wrote a handle";
    }
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

TEST_F(QelObjects, RequestsRecordTheirSizeAndASequenceOfTheirOwn) {
    QEL_HANDLE first = nullptr;
    QEL_HANDLE second = nullptr;
    ASSERT_EQ(QEL_CreateRequest(65535, &first), QEL_OK);
    ASSERT_EQ(QEL_CreateRequest(0, &second), QEL_OK);
    _QEL_REQUEST* a = nullptr;
    _QEL_REQUEST* b = nullptr;
    ASSERT_EQ(QEL_RequestPtr(first, &a), QEL_OK);
    ASSERT_EQ(QEL_RequestPtr(second, &b), QEL_OK);
    EXPECT_EQ(static_cast<uint32_t>(a->size), 65535u);
    EXPECT_EQ(static_cast<uint32_t>(b->size), 0u);
    EXPECT_EQ(static_cast<uint32_t>(a->kind), 0u);
    EXPECT_NE(static_cast<uint32_t>(a->sequence), static_cast<uint32_t>(b->sequence));
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 2u);
    EXPECT_EQ(QEL_CloseHandle(first), QEL_OK);
    EXPECT_EQ(QEL_CloseHandle(second), QEL_OK);
}

} // namespace
