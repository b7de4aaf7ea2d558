#include "client/app/InputString.h"

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::string encodeUtf8(Uint16 code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

} // namespace

void InputString::keyDown(const SDL_keysym& key)
{
    switch (key.sym) {
    case SDLK_BACKSPACE:
        if (mCursor > 0) {
            size_t start = mCursor - 1;
            while (start > 0 && isContinuation(mText[start]))
                --start;
            mText.erase(start, mCursor - start);
            mCursor = start;
        }
        return;
    case SDLK_DELETE:
        if (mCursor < mText.size()) {
            size_t end = mCursor + 1;
            while (end < mText.size() && isContinuation(mText[end]))
                ++end;
            mText.erase(mCursor, end - mCursor);
        }
        return;
    case SDLK_LEFT:
        while (mCursor > 0 && isContinuation(mText[--mCursor])) {
        }
        return;
    case SDLK_RIGHT:
        if (mCursor < mText.size()) {
            ++mCursor;
            while (mCursor < mText.size() && isContinuation(mText[mCursor]))
                ++mCursor;
        }
        return;
    case SDLK_HOME:
        mCursor = 0;
        return;
    case SDLK_END:
        mCursor = mText.size();
        return;
    default:
        break;
    }
    // Control characters (Escape, Tab ...) are not text.
    if (key.unicode >= 0x20 && key.unicode != 0x7F) {
        const std::string typed = encodeUtf8(key.unicode);
        mText.insert(mCursor, typed);
        mCursor += typed.size();
    }
}

std::string InputString::getDisplayText() const
{
    std::string display = mText;
    display.insert(mCursor, "_");
    return display;
}

void InputString::clear()
{
    mText.clear();
    mCursor = 0;
}
