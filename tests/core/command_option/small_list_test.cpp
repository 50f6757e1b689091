// The small list at an inline size of 1 and of 16, so that both the entries
// kept inside the object and every move to heap storage are exercised.
#include "core/command_option/internal/small_list.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "core/command_option/command_option.h"

namespace {

template <typename InlineCount>
class SmallListTest : public ::testing::Test {};

using InlineCounts = ::testing::Types<std::integral_constant<uint32_t, 1>, std::integral_constant<uint32_t, 16>>;
TYPED_TEST_SUITE(SmallListTest, InlineCounts);

// Every tenth text is too long for option_text's own bytes, so texts that
// own heap storage are moved too.
std::string text_for(uint32_t index) {
    return index % 10 == 0 ? "heap text number " + std::to_string(index) + " of the list" : std::to_string(index);
}

bool lies_inside(const void* list, size_t size, const void* entries) {
    const char* begin = static_cast<const char*>(list);
    const char* at = static_cast<const char*>(entries);
    return at >= begin && at < begin + size;
}

TYPED_TEST(SmallListTest, EntriesSurviveEveryMoveInOrder) {
    constexpr uint32_t inline_count = TypeParam::value;
    command_option::small_list<option_text, inline_count> list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    // Past 4 growth steps of the smaller list (1, 4, 16, 64) and one of the
    // larger (16, 64).
    constexpr uint32_t kCount = 70;
    for (uint32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const std::string text = text_for(i);
        EXPECT_STREQ(list.emplace_back(text.c_str()).c_str(), text.c_str());
        ASSERT_EQ(list.size(), i + 1);
        EXPECT_EQ(lies_inside(&list, sizeof list, list.data()), list.size() <= inline_count);
        for (uint32_t j = 0; j <= i; ++j) ASSERT_STREQ(list[j].c_str(), text_for(j).c_str()) << "entry " << j;
    }
    uint32_t walked = 0;
    for (const option_text& entry : list) EXPECT_STREQ(entry.c_str(), text_for(walked++).c_str());
    EXPECT_EQ(walked, kCount);
}

}  // namespace
