#pragma once

#include <SDL.h>

#include <string>

// The line editor of the console and the chat: the cursor stands between the left and the
// right part of the line. Typed characters go in at the cursor; Backspace and Delete remove
// one character, the arrows, Home and End move the cursor. The text is UTF-16, as SDL's
// typed characters are; getText and getDisplayText give it in UTF-8.
class InputString {
public:
    InputString();
    virtual ~InputString() = default;

    virtual void handleKey(const SDL_keysym& key);
    virtual void clear();

    // The whole line in UTF-8.
    const std::string& getText() const { return mTextUtf8; }
    // The line with the cursor mark "_" at the cursor, in UTF-8.
    const std::string& getDisplayText() const { return mDisplayUtf8; }
    const std::u16string& getLine() const { return mLine; }
    const std::u16string& getLeft() const { return mLeft; }
    const std::u16string& getRight() const { return mRight; }
    // Replaces the line; the cursor goes to its end (history recall in the console).
    void setText(const std::string& utf8);

private:
    void rebuild();

    std::u16string mLeft;
    std::u16string mRight;
    std::u16string mLine;
    std::u16string mDisplay;
    std::string mTextUtf8;
    std::string mDisplayUtf8;
};

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);
