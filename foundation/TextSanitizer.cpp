/*
 * Two separate passes over byte strings: one replaces unwanted characters and limits the length,
 * the other spells control characters out as hex without losing anything. The first measures one
 * UTF-8 character at a time and then keeps or replaces it whole. The second works on bytes,
 * looking at most one byte ahead.
 */
#include "foundation/TextSanitizer.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 character at position (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when the bytes there form none.
size_t characterLength(const std::string& text, size_t position)
{
    const auto byteAt = [&text](size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t lead = byteAt(position);
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    // Four lead bytes narrow the range of the second byte, which rules out overlong forms,
    // surrogates and values above U+10FFFF: E0 80 80 fails because 80 is below A0, while E0 A0 80
    // passes as U+0800.
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as malformed, and the reads below stay
    // within the string.
    if (position + length > text.size())
        return 0;
    if (byteAt(position + 1) < secondLow || byteAt(position + 1) > secondHigh)
        return 0;
    for (size_t index = position + 2; index < position + length; ++index) {
        if ((byteAt(index) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

bool isControlCharacter(const std::string& text, size_t position, size_t length)
{
    const uint8_t lead = static_cast<uint8_t>(text[position]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F.
    return length == 2 && lead == 0xC2 && static_cast<uint8_t>(text[position + 1]) <= 0x9F;
}

} // namespace

std::string sanitizeText(const std::string& text, size_t maxBytes)
{
    std::string result;
    result.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    size_t position = 0;
    while (position < text.size()) {
        const size_t length = characterLength(text, position);
        const bool keep = length > 0 && !isControlCharacter(text, position, length);
        // A malformed byte is passed alone, so decoding resumes at the very next byte, while a
        // control character is passed whole: C2 85 gives one replacement, FF FE gives two.
        const size_t taken = length > 0 ? length : 1;
        const size_t produced = keep ? taken : 1;
        // Ends the result instead of skipping ahead, so no later, shorter character fills the gap.
        if (result.size() + produced > maxBytes)
            break;
        if (keep)
            result.append(text, position, taken);
        else
            result.push_back(kSanitizedReplacement);
        position += taken;
    }
    return result;
}

std::string escapeControlCharacters(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto hexByte = [](std::string& out, uint8_t byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    };
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        const uint8_t byte = static_cast<uint8_t>(text[index]);
        // 80 to 9F counts only after C2, because these bytes also occur inside ordinary
        // characters, as in E2 82 AC.
        const bool c1 = byte == 0xC2 && index + 1 < text.size() && static_cast<uint8_t>(text[index + 1]) >= 0x80
            && static_cast<uint8_t>(text[index + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F) {
            hexByte(escaped, byte);
        } else if (c1) {
            hexByte(escaped, byte);
            // Consumes the second byte too; the next round would otherwise copy it raw.
            hexByte(escaped, static_cast<uint8_t>(text[++index]));
        } else if (byte == '\\' && index + 1 < text.size() && text[index + 1] == 'x') {
            // Typed \x0A becomes \x5Cx0A, distinct from an escaped newline.
            hexByte(escaped, byte);
        } else {
            escaped += text[index];
        }
    }
    return escaped;
}

std::string sanitizePlayerName(const std::string& name)
{
    return sanitizeText(name, kMaxPlayerNameBytes);
}
