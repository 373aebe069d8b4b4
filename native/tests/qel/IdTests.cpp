#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "TextQueryTest.h"
#include "qel/CId.h"

using qel::CId;

namespace {

const TextSource kIdToString{"IdToString", "QEL_IdToString",
                             [](const CId& id, std::string& text) { text = id.ToString(); },
                             [](const CId& id) {
                                 return WholeText([&id](char* buffer, std::uint32_t size, std::uint32_t* length) {
                                     return QEL_IdToString(id, buffer, size, length);
                                 });
                             }};

using IdTest = QelTest;

// Library answers and what IsValid and == make of them.
const struct {
    std::int32_t result;
    bool answer;
} kAnswers[] = {{0, true}, {1, false}, {2, false}, {std::numeric_limits<std::int32_t>::max(), false}};

} // namespace

INSTANTIATE_TEST_SUITE_P(Id, TextQueryTest, ::testing::Values(kIdToString), TextSourceName);

TEST_F(IdTest, IsValidIsTrueOnlyForZero) {
    const CId id(NewIdHandle(7));
    for (const auto& a : kAnswers) {
        SCOPED_TRACE(a.result);
        QelSim_FailNext("QEL_IdIsValid", a.result, 1);
        EXPECT_EQ(id.IsValid(), a.answer);
    }
    QelSim_FailNext("QEL_IdIsValid", QEL_E_PEN_REMOVED, 1);
    EXPECT_EQ(CodeOf([&] { id.IsValid(); }), QEL_E_PEN_REMOVED);
}

TEST_F(IdTest, EqualityIsTrueOnlyForZero) {
    const CId id(NewIdHandle(7));
    const CId other(NewIdHandle(8));
    for (const auto& a : kAnswers) {
        SCOPED_TRACE(a.result);
        QelSim_FailNext("QEL_IdCompare", a.result, 1);
        EXPECT_EQ(id == other, a.answer);
    }
    QelSim_FailNext("QEL_IdCompare", QEL_E_INVALID_HANDLE, 1);
    EXPECT_EQ(CodeOf([&] { return id == other; }), QEL_E_INVALID_HANDLE);
}

TEST_F(IdTest, EqualityAsksLibraryEvenForOwnHandle) {
    const CId id(NewIdHandle(7));
    const CId samePen(NewIdHandle(7));
    const CId otherPen(NewIdHandle(8));

    EXPECT_TRUE(id == id);
    EXPECT_EQ(Calls("QEL_IdCompare"), 1u);
    EXPECT_TRUE(id == samePen);
    EXPECT_FALSE(id == otherPen);
    EXPECT_EQ(Calls("QEL_IdCompare"), 3u);
}

TEST_F(IdTest, NumberIsWhatLibraryWrote) {
    const std::uint64_t numbers[] = {0, 1, 0x0123456789ABCDEFu, std::numeric_limits<std::uint64_t>::max()};
    for (const auto number : numbers) {
        SCOPED_TRACE(number);
        const CId id(NewIdHandle(number));
        EXPECT_EQ(static_cast<std::uint64_t>(id), number);
    }
    const CId id(NewIdHandle(5));
    QelSim_FailNext("QEL_IdToNum", QEL_E_DEVICE, 1);
    EXPECT_EQ(CodeOf([&] { return static_cast<std::uint64_t>(id); }), QEL_E_DEVICE);
}

TEST_F(IdTest, DestroyingAssignedCopyLeavesSourceOpen) {
    const CId source(NewIdHandle(3));
    {
        CId assigned(NewIdHandle(4));
        EXPECT_EQ(&(assigned = source), &assigned);
        EXPECT_TRUE(assigned == source);
        const CId copy(source);
        EXPECT_EQ(static_cast<std::uint64_t>(copy), 3u);
    }
    EXPECT_EQ(QelSim_OpenHandles(), 1u);
    EXPECT_EQ(static_cast<std::uint64_t>(source), 3u);
}
