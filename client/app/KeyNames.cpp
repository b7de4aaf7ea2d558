/*
 * Turns an SDL key code into a name without blanks, taken from a fixed table or, for the
 * international keys, built from the code's distance to the first of them. Every result, the
 * fallback included, passes through the same blank replacement at the end, so the table keeps
 * SDL's own spelling.
 */
#include "client/app/KeyBindings.h"

#include <string>

namespace {

struct KeyName {
    int code;
    const char* name;
};

// The names SDL gives the keys; the international keys 160 to 255 are "world 0" to
// "world 95", and codes SDL leaves unnamed are "unknown key".
const KeyName kKeyNames[] = {
    {8, "backspace"}, {9, "tab"}, {12, "clear"}, {13, "return"}, {19, "pause"}, {27, "escape"},
    {32, "space"}, {33, "!"}, {34, "\""}, {35, "#"}, {36, "$"}, {38, "&"},
    {39, "'"}, {40, "("}, {41, ")"}, {42, "*"}, {43, "+"}, {44, ","},
    {45, "-"}, {46, "."}, {47, "/"}, {48, "0"}, {49, "1"}, {50, "2"},
    {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"},
    {57, "9"}, {58, ":"}, {59, ";"}, {60, "<"}, {61, "="}, {62, ">"},
    {63, "?"}, {64, "@"}, {91, "["}, {92, "\\"}, {93, "]"}, {94, "^"},
    {95, "_"}, {96, "`"}, {97, "a"}, {98, "b"}, {99, "c"}, {100, "d"},
    {101, "e"}, {102, "f"}, {103, "g"}, {104, "h"}, {105, "i"}, {106, "j"},
    {107, "k"}, {108, "l"}, {109, "m"}, {110, "n"}, {111, "o"}, {112, "p"},
    {113, "q"}, {114, "r"}, {115, "s"}, {116, "t"}, {117, "u"}, {118, "v"},
    {119, "w"}, {120, "x"}, {121, "y"}, {122, "z"}, {127, "delete"}, {256, "[0]"},
    {257, "[1]"}, {258, "[2]"}, {259, "[3]"}, {260, "[4]"}, {261, "[5]"}, {262, "[6]"},
    {263, "[7]"}, {264, "[8]"}, {265, "[9]"}, {266, "[.]"}, {267, "[/]"}, {268, "[*]"},
    {269, "[-]"}, {270, "[+]"}, {271, "enter"}, {272, "equals"}, {273, "up"}, {274, "down"},
    {275, "right"}, {276, "left"}, {277, "insert"}, {278, "home"}, {279, "end"}, {280, "page up"},
    {281, "page down"}, {282, "f1"}, {283, "f2"}, {284, "f3"}, {285, "f4"}, {286, "f5"},
    {287, "f6"}, {288, "f7"}, {289, "f8"}, {290, "f9"}, {291, "f10"}, {292, "f11"},
    {293, "f12"}, {294, "f13"}, {295, "f14"}, {296, "f15"}, {300, "numlock"}, {301, "caps lock"},
    {302, "scroll lock"}, {303, "right shift"}, {304, "left shift"}, {305, "right ctrl"}, {306, "left ctrl"}, {307, "right alt"},
    {308, "left alt"}, {309, "right meta"}, {310, "left meta"}, {311, "left super"}, {312, "right super"}, {313, "alt gr"},
    {314, "compose"}, {315, "help"}, {316, "print screen"}, {317, "sys req"}, {318, "break"}, {319, "menu"},
    {320, "power"}, {321, "euro"}, {322, "undo"},
};

} // namespace

std::string sdlKeyName(int key)
{
    // Stays in place when neither branch finds a name, so a code such as 37, which has no table
    // entry, comes out as "unknown_key" and the result is never empty.
    std::string name = "unknown key";
    // Both ends belong to the range: 160 gives "world_0" and 255 gives "world_95". These codes
    // have no table entries, so the search is skipped for them.
    if (key >= SDLK_WORLD_0 && key <= SDLK_WORLD_95) {
        name = "world " + std::to_string(key - SDLK_WORLD_0);
    } else {
        for (const KeyName& entry : kKeyNames) {
            // Codes are unique in the table, so the first match is the only one and the order of
            // the entries doesn't affect the result.
            if (entry.code == key) {
                name = entry.name;
                break;
            }
        }
    }
    // Makes each name a single word: 280 is "page up" in the table and leaves as "page_up". The
    // space key is safe from this, as its entry is the word "space".
    for (char& character : name) {
        if (character == ' ')
            character = '_';
    }
    return name;
}
