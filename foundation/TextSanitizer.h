#pragma once

#include <cstddef>
#include <string>

// Text that other parties sent (player names, chat lines) before it reaches the log, the
// console or other players' screens. Well-formed UTF-8 passes unchanged; each control
// character (C0, DEL, C1) and each byte that does not belong to a well-formed UTF-8
// character becomes kSanitizedReplacement, so a line cannot be split, coloured or rewound
// by what someone typed. The result has at most maxBytes bytes and is only ever cut
// between characters.
constexpr char kSanitizedReplacement = '?';
std::string sanitizeText(const std::string& text, size_t maxBytes);

// Text as a log line may hold it: every control character (C0, DEL, and C1 in UTF-8) is
// written as "\xNN" (C1 as "\xC2\xNN"), and so is a backslash before "x", so that the
// escaped form cannot be forged either. Everything else is kept byte for byte.
std::string escapeControlCharacters(const std::string& text);

constexpr size_t kMaxPlayerNameBytes = 32;
std::string sanitizePlayerName(const std::string& name);
