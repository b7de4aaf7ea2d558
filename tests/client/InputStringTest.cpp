// The line editor of the console and the chat.

#include "KeyEvents.h"
#include "client/app/InputString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A typed character: its key code does not matter to the editor.
SDL_keysym typed(char16_t character)
{
    return keyOf(character < 128 ? int{character} : int{SDLK_WORLD_0}, character);
}

} // namespace

TEST(InputString, EditsAtTheCursorAndDoesNothingAtEitherEnd)
{
    // The start text is UTF-16 because it is fed in one unit per key; the two results are UTF-8.
    // shown is text with an underscore where the cursor stands, so the pair pins down the cursor
    // as well as the content.
    struct Case {
        const char* what;
        std::u16string start;
        std::vector<SDL_keysym> keys;
        const char* text;
        const char* shown;
    };
    // In the second row a and b give "ab_", left gives "a_b", and c goes in before the cursor:
    // "ac_b". The keypad keys arrive without a character, so their text must come from the code,
    // while tab, return, escape and Ctrl+C carry characters below the blank that must not enter
    // the line.
    const Case cases[] = {
        {"typing", u"", {typed(u'a'), typed(u'b')}, "ab", "ab_"},
        {"a third between two", u"", {typed(u'a'), typed(u'b'), keyOf(SDLK_LEFT), typed(u'c')}, "acb", "ac_b"},
        {"home then delete", u"abc", {keyOf(SDLK_HOME), keyOf(SDLK_DELETE)}, "bc", "_bc"},
        {"backspace on an empty line", u"", {keyOf(SDLK_BACKSPACE)}, "", "_"},
        {"delete on an empty line", u"", {keyOf(SDLK_DELETE)}, "", "_"},
        {"left on an empty line", u"", {keyOf(SDLK_LEFT)}, "", "_"},
        {"right on an empty line", u"", {keyOf(SDLK_RIGHT)}, "", "_"},
        {"backspace at the start", u"ab", {keyOf(SDLK_HOME), keyOf(SDLK_BACKSPACE)}, "ab", "_ab"},
        {"left at the start", u"ab", {keyOf(SDLK_HOME), keyOf(SDLK_LEFT), keyOf(SDLK_LEFT)}, "ab", "_ab"},
        {"delete at the end", u"ab", {keyOf(SDLK_DELETE)}, "ab", "ab_"},
        {"right at the end", u"ab", {keyOf(SDLK_RIGHT)}, "ab", "ab_"},
        {"backspace", u"ab", {keyOf(SDLK_BACKSPACE)}, "a", "a_"},
        {"right then end", u"abc", {keyOf(SDLK_HOME), keyOf(SDLK_RIGHT), keyOf(SDLK_END)}, "abc", "abc_"},
        {"keypad digits and divide", u"", {keyOf(SDLK_KP0), keyOf(SDLK_KP9), keyOf(SDLK_KP_DIVIDE)}, "09/", "09/_"},
        {"keys that are not text",
         u"a",
         {keyOf(SDLK_TAB, 9), keyOf(SDLK_RETURN, 13), keyOf(SDLK_ESCAPE, 27), keyOf(SDLK_KP_ENTER, 13),
          keyOf(SDLK_LSHIFT), keyOf(SDLK_c, 3)},
         "a",
         "a_"},
        {"non-Latin text", u"", {typed(u'\u00e4'), typed(u'\u0436'), typed(u'\u20ac')}, "\u00e4\u0436\u20ac",
         "\u00e4\u0436\u20ac_"},
        {"one wide character per step", u"\u00fc\u00df", {keyOf(SDLK_LEFT), keyOf(SDLK_BACKSPACE)}, "\u00df",
         "_\u00df"},
    };
    for (const Case& c : cases) {
        // A fresh line for each row, so neither text nor cursor carries over.
        InputString line;
        // The start text goes in as typed characters.
        for (char16_t character : c.start)
            line.handleKey(typed(character));
        for (const SDL_keysym& key : c.keys)
            line.handleKey(key);
        EXPECT_EQ(c.text, line.getText()) << c.what;
        EXPECT_EQ(c.shown, line.getDisplayText()) << c.what;
    }
}

TEST(InputString, ClearAndUtf8Conversions)
{
    InputString line;
    // setText leaves the cursor behind the last character. The emoji is one character but two
    // UTF-16 units and four UTF-8 bytes.
    line.setText("gr\u00fc\u00df \U0001F600");
    EXPECT_EQ(u"gr\u00fc\u00df \U0001F600", line.getLine());
    EXPECT_EQ("gr\u00fc\u00df \U0001F600_", line.getDisplayText());
    // A character beyond 16 bits is one step of the cursor and one deletion.
    line.handleKey(keyOf(SDLK_LEFT));
    EXPECT_EQ("gr\u00fc\u00df _\U0001F600", line.getDisplayText());
    // Delete takes the whole emoji to the right of the cursor, then backspace takes the blank to
    // its left. Half a surrogate pair left behind would show up as a replacement character.
    line.handleKey(keyOf(SDLK_DELETE));
    line.handleKey(keyOf(SDLK_BACKSPACE));
    EXPECT_EQ("gr\u00fc\u00df_", line.getDisplayText());
    line.clear();
    EXPECT_EQ("", line.getText());
    EXPECT_EQ("_", line.getDisplayText());

    // Every byte of malformed UTF-8 and every lone surrogate becomes the replacement character.
    EXPECT_EQ(u"a\ufffdb", utf8ToUtf16("a\xff" "b"));
    // 0xC0 0xAF is an overlong spelling of the slash, which UTF-8 forbids; it must not decode to
    // one.
    EXPECT_EQ(u"\ufffd\ufffd", utf8ToUtf16("\xc0\xaf"));
    // 0xE2 0x82 opens a three-byte sequence that the exclamation mark breaks off. The two bytes
    // are replaced one by one and the mark itself survives.
    EXPECT_EQ(u"\ufffd\ufffd!", utf8ToUtf16("\xe2\x82!"));
    // 0xD800 needs a low surrogate after it. The x is none, so it is kept and not swallowed as the
    // second half.
    EXPECT_EQ("\xef\xbf\xbd" "x", utf16ToUtf8(std::u16string{char16_t(0xD800), u'x'}));
}
