#include "foundation/TextSanitizer.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextSanitizer, ReplacesControlsAndBrokenBytesAndKeepsUtf8)
{
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"Tank Commander", 64, "Tank Commander"},
        {"\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xE2\x82\xAC \xF0\x9F\x98\x80", 64,
         "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\nb\rc\td\x1b[31m", 64, "a?b?c?d?[31m"},
        {std::string("nul\0in", 6), 64, "nul?in"},
        {"del\x7F", 64, "del?"},
        // C1 controls are two bytes in UTF-8 and become one replacement.
        {"x\xC2\x85y\xC2\xA0z", 64, "x?y\xC2\xA0z"},
        // Lone continuation, truncated sequence, overlong form, surrogate, beyond U+10FFFF.
        {"\x80" "a\xC3" "b\xC0\xAF" "c\xED\xA0\x80" "d\xF4\x90\x80\x80", 64, "?a?b??c???d????"},
        // Cut between characters only.
        {"abc\xE2\x82\xAC", 5, "abc"},
        {"abc\xE2\x82\xAC", 6, "abc\xE2\x82\xAC"},
        {"\n\n\n\n", 2, "??"},
        {"", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, sanitizeText(c.text, c.maxBytes)) << testing::PrintToString(c.text);
}

TEST(TextSanitizer, PlayerNamesHaveACap)
{
    EXPECT_EQ(std::string(kMaxPlayerNameBytes, 'n'), sanitizePlayerName(std::string(100, 'n')));
    // 16 two-byte letters fill the cap exactly; a 17th does not fit.
    std::string name;
    for (int index = 0; index < 17; ++index)
        name += "\xC3\xA9";
    EXPECT_EQ(name.substr(0, 32), sanitizePlayerName(name));
    EXPECT_EQ("", sanitizePlayerName(""));
}
