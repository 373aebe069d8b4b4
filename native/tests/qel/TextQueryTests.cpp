#include "TextQueryTest.h"

#include <algorithm>
#include <cstdint>
#include <string>

TEST_P(TextQueryTest, ReadsLibraryText) {
    const std::string expected = LibraryText();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Read(), expected);
}

TEST_P(TextQueryTest, LengthQueryResultIsIgnored) {
    const std::string expected = LibraryText();
    QelSim_TextLengthNext(GetParam().function, static_cast<std::uint32_t>(expected.size()), QEL_E_OTHER);
    EXPECT_EQ(Read(), expected);
}

// Whatever length the query reports is the length of the result: nothing is
// trimmed, and missing characters stay NUL.
TEST_P(TextQueryTest, ReportedLengthIsExactLengthOfResult) {
    const std::string whole = LibraryText();
    const std::uint32_t lengths[] = {1, static_cast<std::uint32_t>(whole.size()) - 1,
                                     static_cast<std::uint32_t>(whole.size()) + 5};
    for (const auto length : lengths) {
        SCOPED_TRACE(length);
        QelSim_TextLengthNext(GetParam().function, length, QEL_OK);
        const std::string text = Read();
        ASSERT_EQ(text.size(), length);
        const auto shared = std::min<std::size_t>(length, whole.size());
        EXPECT_EQ(text.substr(0, shared), whole.substr(0, shared));
        EXPECT_EQ(text.find_first_not_of('\0', shared), std::string::npos);
    }
}

// A failed query that leaves the length at 0 still runs the fill, with size
// 0, and only the fill's result decides.
TEST_P(TextQueryTest, ZeroLengthStillRunsFill) {
    QelSim_TextLengthNext(GetParam().function, 0, QEL_E_OTHER);
    EXPECT_EQ(Read("older text"), "");
    EXPECT_EQ(Calls(GetParam().function), 2u);

    QelSim_TextLengthNext(GetParam().function, 0, QEL_E_OTHER);
    QelSim_FailNthCall(2, QEL_E_DEVICE);
    EXPECT_EQ(CodeOf([&] { Read(); }), QEL_E_DEVICE);
}

TEST_P(TextQueryTest, FailingFillRaisesLibraryCode) {
    QelSim_FailNthCall(2, QEL_E_NO_MEMORY);
    EXPECT_EQ(CodeOf([&] { Read(); }), QEL_E_NO_MEMORY);
    EXPECT_EQ(Calls(GetParam().function), 2u);
}
