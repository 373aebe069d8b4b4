#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "qel/CId.h"

// One library text read through the layer's two-call convention.
struct TextSource {
    const char* name;
    const char* function; // the library's text function
    // Reads through the layer into text, which may hold an older string.
    std::function<void(const qel::CId& id, std::string& text)> read;
    // The whole text, asked of the library directly with a generous buffer.
    std::function<std::string(const qel::CId& id)> libraryText;
};

// Cases of the convention shared by every text; each text function's test file
// instantiates them with its own source. An identifier is at hand for the
// sources that need one.
class TextQueryTest : public QelTest, public ::testing::WithParamInterface<TextSource> {
protected:
    void SetUp() override {
        QelTest::SetUp();
        m_pId = std::make_unique<qel::CId>(NewIdHandle(0x1234ABCDu));
    }

    void TearDown() override {
        m_pId.reset();
        QelTest::TearDown();
    }

    std::string Read(std::string text = {}) const {
        GetParam().read(*m_pId, text);
        return text;
    }
    std::string LibraryText() const { return GetParam().libraryText(*m_pId); }

private:
    std::unique_ptr<qel::CId> m_pId;
};

inline void PrintTo(const TextSource& source, std::ostream* os) { *os << source.name; }

inline std::string TextSourceName(const ::testing::TestParamInfo<TextSource>& info) { return info.param.name; }

// The text that a two-call text function gives with one call and ample room.
template <typename FTextCall>
std::string WholeText(FTextCall textCall) {
    char buffer[1024] = {};
    std::uint32_t length = 0;
    EXPECT_GE(textCall(buffer, static_cast<std::uint32_t>(sizeof buffer), &length), 0);
    EXPECT_LE(length, sizeof buffer);
    return std::string(buffer, length);
}
