/*
 * Checks the conversions between UTF-8 and 16-bit text, mostly with tables of inputs and expected
 * results. Output strings mostly start with other text, which shows whether a call replaces,
 * empties or extends them. The last test goes back from 16-bit text and ends with a round trip.
 */
#include "foundation/Translator.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Test, DecodesToSixteenBitUnits)
{
    struct Case {
        std::string utf8;
        std::u16string wide;
        bool ok;
    };
    const Case cases[] = {
        {"", u"", true},
        {"Tank", u"Tank", true},
        {"\xC3\xA9", u"\u00E9", true},
        {"\xE2\x82\xAC", u"\u20AC", true},
        // Beyond the 16-bit plane only the low 16 bits stay.
        {"\xF0\x9F\x98\x80", std::u16string(1, char16_t(0xF600)), true},
        {"\xC3", u"", false},
        {"ab\xC3", u"", false},
        {"\xC3\x41", u"", false},
        {"\xC3\xC3", u"", false},
        {"\x80", u"", false},
        {"\xF8\x80\x80\x80\x80", u"", false},
    };
    for (const Case& c : cases) {
        // A failed decode must leave this empty, even without the "ab" that precedes a broken
        // byte.
        std::u16string wide = u"stale";
        EXPECT_EQ(utf8ToWide(c.utf8, wide), c.ok) << testing::PrintToString(c.utf8);
        EXPECT_EQ(wide, c.wide) << testing::PrintToString(c.utf8);
    }
}

TEST(Utf8Test, EncodesCodePoints)
{
    struct Case {
        uint32_t codePoint;
        std::string utf8;
        bool ok;
    };
    // 0x7FF is the last value for two bytes: its 11 bits give 110 11111 and 10 111111, which is DF
    // BF. Four bytes hold 21 bits, so 0x1FFFFF still fits and 0x200000 is refused.
    const Case cases[] = {
        {0x41, "A", true},
        {0x7FF, "\xDF\xBF", true},
        {0x20AC, "\xE2\x82\xAC", true},
        {0x1F600, "\xF0\x9F\x98\x80", true},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF", true},
        {0x200000, "", false},
    };
    for (const Case& c : cases) {
        std::string text = "x";
        EXPECT_EQ(appendUtf8(c.codePoint, text), c.ok) << std::hex << c.codePoint;
        EXPECT_EQ(text, "x" + c.utf8) << std::hex << c.codePoint;
    }
}

TEST(Utf8Test, WideToUtf8WritesEachUnitOnItsOwn)
{
    std::string utf8 = "stale";
    EXPECT_TRUE(wideToUtf8(utf8, u"\u20AC"));
    EXPECT_EQ(utf8, "\xE2\x82\xAC");

    // A surrogate pair is not joined: each half becomes three bytes.
    EXPECT_TRUE(wideToUtf8(utf8, u"\U0001F600"));
    // The halves are D83D and DE00; D83D splits into 1101, 100000 and 111101, giving ED A0 BD.
    EXPECT_EQ(utf8, "\xED\xA0\xBD\xED\xB8\x80");

    std::u16string back;
    EXPECT_TRUE(utf8ToWide("Panzer \xC3\xA9 \xE2\x82\xAC", back));
    EXPECT_TRUE(wideToUtf8(utf8, back));
    EXPECT_EQ(utf8, "Panzer \xC3\xA9 \xE2\x82\xAC");
}
