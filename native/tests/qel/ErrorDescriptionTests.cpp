#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "TextQueryTest.h"
#include "qel/CBuffer.h"
#include "qel/ErrorDescription.h"

namespace {

std::string LibraryDescription(std::int32_t code) {
    return WholeText([code](char* buffer, std::uint32_t size, std::uint32_t* length) {
        return QEL_ErrorDescription(code, buffer, size, length);
    });
}

const TextSource kErrorDescription{
    "ErrorDescription", "QEL_ErrorDescription",
    [](const qel::CId&, std::string& text) { qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_DEVICE), text); },
    [](const qel::CId&) { return LibraryDescription(QEL_E_DEVICE); }};

using ErrorDescriptionTest = QelTest;

} // namespace

INSTANTIATE_TEST_SUITE_P(ErrorDescription, TextQueryTest, ::testing::Values(kErrorDescription), TextSourceName);

TEST_F(ErrorDescriptionTest, LongerOldTextGivesWayToExactDescription) {
    std::string description(300, 'x');
    qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_NOT_CONNECTED), description);
    EXPECT_EQ(description, LibraryDescription(QEL_E_NOT_CONNECTED));
}

// The string is resized, not cleared: a failing fill leaves the new length
// with the old characters the library did not overwrite.
TEST_F(ErrorDescriptionTest, FailingFillKeepsNewLength) {
    std::string description = "older and longer text";
    QelSim_TextLengthNext("QEL_ErrorDescription", 5, QEL_OK);
    QelSim_FailNthCall(2, QEL_E_OTHER);
    EXPECT_EQ(CodeOf([&] { qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_DEVICE), description); }),
              QEL_E_OTHER);
    EXPECT_EQ(description, "older");
}

TEST_F(ErrorDescriptionTest, DescribesCodeOfCaughtException) {
    QelSim_FailNext("QEL_CreateBuffer", QEL_E_NO_MEMORY, 1);
    try {
        qel::CBuffer buffer(1, 1);
        FAIL() << "no CException raised";
    } catch (const qel::CException& exception) {
        std::string description;
        qel::ErrorDescription(static_cast<std::uint32_t>(exception.Code()), description);
        EXPECT_EQ(description, LibraryDescription(QEL_E_NO_MEMORY));
        EXPECT_NE(description, LibraryDescription(QEL_E_DEVICE));
    }
}
