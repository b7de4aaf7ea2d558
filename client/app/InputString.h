#pragma once

#include <SDL.h>

#include <string>

// A one-line text editor fed with key events: typed characters (UTF-8) go in at the cursor,
// Backspace and Delete remove, Left, Right, Home and End move the cursor.
class InputString {
public:
    void keyDown(const SDL_keysym& key);
    const std::string& getText() const { return mText; }
    // The line with the cursor mark "_" at the cursor.
    std::string getDisplayText() const;
    void clear();

private:
    std::string mText;
    // Byte offset, always at the start of a character.
    size_t mCursor = 0;
};
