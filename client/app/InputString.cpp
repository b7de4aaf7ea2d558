/*
 * Holds an edited line as two UTF-16 halves that meet at the cursor, and converts text between
 * UTF-16 and UTF-8. An edit changes the halves, then rebuild derives the joined line, the line
 * with its cursor mark and the UTF-8 forms of both. The getters hand out these stored results, so
 * a change to a half must be followed by rebuild before they are read. The conversions put U+FFFD
 * in place of bad input and carry on, so they have no failure result.
 */
#include "client/app/InputString.h"

#include "foundation/Log.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The number of leading one bits in the first byte gives the length, and later bytes carry six
// bits each. U+20AC takes the third branch and becomes E2 82 AC. The caller must pass a code up to
// 0x10FFFF that is no surrogate, as nothing is checked here.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // The 20 bits left after the subtraction are split ten and ten: 0x1F600 becomes 0xF600,
        // which gives D83D and DE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

// How many units the last / first character of the text takes (a surrogate pair is one
// character); 0 for an empty text.
size_t lastCharacterLength(const std::u16string& text)
{
    if (text.empty())
        return 0;
    const size_t size = text.size();
    // A low unit counts as half of a pair only if a high one stands before it; a lone surrogate is
    // removed or stepped over as one unit.
    return size >= 2 && isLowSurrogate(text[size - 1]) && isHighSurrogate(text[size - 2]) ? 2 : 1;
}

size_t firstCharacterLength(const std::u16string& text)
{
    if (text.empty())
        return 0;
    return text.size() >= 2 && isHighSurrogate(text[0]) && isLowSurrogate(text[1]) ? 2 : 1;
}

} // namespace

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Reverses the split in appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment below skips the low half, which would otherwise be read
            // again as a lone surrogate.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        }
        // A length of 0 means the byte cannot start a character, such as a stray continuation
        // byte. A sequence cut off by the end of the text fails here too, before its missing bytes
        // are read.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and codes beyond Unicode are not characters.
        static const char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the minimum 0x80 for two bytes, so it is refused.
        if (valid && (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (valid) {
            appendUtf16(out, code);
            i += length;
        } else {
            out += kReplacement;
            // Skips one byte, not the whole claimed length, so that a good character after a
            // broken lead survives: C3 41 gives U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

InputString::InputString()
{
    // Makes the display text "_" before the first key arrives.
    rebuild();
}

void InputString::handleKey(const SDL_keysym& key)
{
    gLog.setLevel(Log::kTrace) << "Processing new key " << static_cast<int>(key.sym) << " :-)" << std::endl;
    // Every edit at either end of the line does nothing rather than touch an empty part.
    switch (key.sym) {
    case SDLK_BACKSPACE:
        // With an empty half this is erase(0), which is valid at the end of a string.
        mLeft.erase(mLeft.size() - lastCharacterLength(mLeft));
        break;
    case SDLK_DELETE:
        mRight.erase(0, firstCharacterLength(mRight));
        break;
    case SDLK_KP0:
    case SDLK_KP1:
    case SDLK_KP2:
    case SDLK_KP3:
    case SDLK_KP4:
    case SDLK_KP5:
    case SDLK_KP6:
    case SDLK_KP7:
    case SDLK_KP8:
    case SDLK_KP9:
        mLeft += static_cast<char16_t>(u'0' + (key.sym - SDLK_KP0));
        break;
    case SDLK_KP_DIVIDE:
        mLeft += u'/';
        break;
    case SDLK_RIGHT: {
        const size_t length = firstCharacterLength(mRight);
        // The character is copied across before it is erased. A surrogate pair moves whole, so the
        // cursor does not come to stand inside it.
        mLeft += mRight.substr(0, length);
        mRight.erase(0, length);
        break;
    }
    case SDLK_LEFT: {
        const size_t length = lastCharacterLength(mLeft);
        mRight.insert(0, mLeft.substr(mLeft.size() - length));
        mLeft.erase(mLeft.size() - length);
        break;
    }
    case SDLK_HOME:
        mRight = mLeft + mRight;
        mLeft.clear();
        break;
    case SDLK_END:
        mLeft += mRight;
        mRight.clear();
        break;
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_ESCAPE:
    case SDLK_KP_ENTER:
        break;
    // If a pair arrives as two key events, its high half shows as U+FFFD until the low half is
    // appended and the two convert together.
    default:
        // Other control characters are not text.
        if (key.unicode >= 0x20 && key.unicode != 0x7F)
            mLeft += static_cast<char16_t>(key.unicode);
        break;
    }
    rebuild();
}

void InputString::clear()
{
    mLeft.clear();
    mRight.clear();
    rebuild();
}

void InputString::setText(const std::string& utf8)
{
    mLeft = utf8ToUtf16(utf8);
    mRight.clear();
    rebuild();
}

void InputString::rebuild()
{
    mLine = mLeft + mRight;
    mDisplay = mLeft + u"_" + mRight;
    mTextUtf8 = utf16ToUtf8(mLine);
    mDisplayUtf8 = utf16ToUtf8(mDisplay);
}
