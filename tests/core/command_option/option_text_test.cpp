#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/command_option/command_option.h"

namespace {

// Lengths around the inline limit: 19 bytes with the terminator stay in the
// object, 20 go to the heap.
struct TextCase {
    const char* name;
    size_t characters;
    bool on_heap;
};
const TextCase kTextCases[] = {
    {"empty", 0, false},         {"one", 1, false},   {"largest inline", 18, false},
    {"smallest heap", 19, true}, {"long", 300, true},
};

TEST(OptionText, KeepsBytesAndCountsTheTerminator) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        const std::string source(c.characters, 'x');
        option_text text(source.c_str());
        EXPECT_EQ(text.length(), c.characters + 1);
        EXPECT_EQ(text.on_heap(), c.on_heap);
        EXPECT_EQ(std::string(text.c_str()), source);

        // A copy owns its own bytes: changing it leaves the source alone.
        option_text copy(text);
        copy.data()[0] = 'y';
        EXPECT_EQ(std::string(text.c_str()), source);
        EXPECT_EQ(copy.length(), text.length());
    }
}

TEST(OptionText, InlineLengthLivesInTheLastByte) {
    option_text text("abc");
    unsigned char bytes[20];
    std::memcpy(bytes, &text, sizeof bytes);
    EXPECT_EQ(bytes[19], 4);
    option_text longer(std::string(40, 'z').c_str());
    std::memcpy(bytes, &longer, sizeof bytes);
    EXPECT_EQ(bytes[19], 255);
    uint32_t length = 0;
    std::memcpy(&length, bytes + 8, sizeof length);
    EXPECT_EQ(length, 41u);
}

TEST(OptionText, AssignMovesBetweenInlineAndHeap) {
    option_text text("short");
    const std::string long_text(64, 'q');
    text.assign(long_text.c_str(), static_cast<uint32_t>(long_text.size()));
    EXPECT_TRUE(text.on_heap());
    EXPECT_EQ(std::string(text.c_str()), long_text);
    // Assigning from its own bytes (a suffix) must not read released memory.
    text.assign(text.c_str() + 60, 4);
    EXPECT_FALSE(text.on_heap());
    EXPECT_EQ(std::string(text.c_str()), "qqqq");
    text = option_text(long_text.c_str());
    option_text& same = text;
    text = same;
    EXPECT_EQ(std::string(text.c_str()), long_text);
}

}  // namespace
