// Texts as DOS names are handled: bounded copies and case folding that
// touches the letters a to z alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/ascii_text.h"

namespace {

TEST(CopyBounded, CopiesAtMostCapacityLessOneAndAlwaysTerminates) {
    struct Case {
        std::string source;
        int capacity;
        std::string copied;
    };
    const Case cases[] = {
        {"abc", 10, "abc"},
        {"abc", 4, "abc"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"abc", 0, ""},
        {"", 5, ""},
        {std::string(600, 'n'), 512, std::string(511, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source.size() << " characters, capacity " << c.capacity);
        char destination[700];
        std::memset(destination, '#', sizeof destination);
        copy_bounded(destination, c.source.c_str(), c.capacity);
        EXPECT_EQ(std::string(destination), c.copied);
        EXPECT_EQ(destination[c.copied.size() + 1], '#') << "wrote past the terminator";
    }
}

TEST(UpcaseInPlace, OnlyLettersAToZChange) {
    char text[] = "az AZ 09 `{@[ \xE1\x80\xFF mixed.Ovk";
    upcase_in_place(text);
    EXPECT_STREQ(text, "AZ AZ 09 `{@[ \xE1\x80\xFF MIXED.OVK");
}

// Whatever the locale: letters of code pages and of UTF-8 stay as they are.
TEST(AsciiCase, EveryByteValueBesidesTheLettersStays) {
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const char c = static_cast<char>(value);
        const bool lower = value >= 'a' && value <= 'z';
        const bool upper = value >= 'A' && value <= 'Z';
        EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(value - 32) : c);
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(value + 32) : c);
    }
}

}  // namespace
