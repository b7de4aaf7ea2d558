#pragma once

#include <string>
#include <vector>

// The values a setting may take for the program to work as meant. A value outside them
// (a tick of 0 ms, a step of NaN seconds, a bool word in capitals) would not end the program
// at once but make it play a wrong game, or end it later on first use with a line that does
// not name the setting; such a value is replaced by the built-in default with a warning.
struct SettingRange {
    enum class Kind { Integer, Real, Bool };
    const char* key;
    Kind kind;
    // Inclusive bounds; unused for Bool.
    double minimum;
    double maximum;
};

// Whether the value converts as the range's kind and lies within its bounds.
bool valueInRange(const SettingRange& range, const std::string& value);
// The range listed for the key; null when none is.
const SettingRange* findRange(const std::vector<SettingRange>& ranges, const std::string& key);

// Replaces every listed value that does not convert, or lies outside its bounds, by the
// key's built-in default. Returns one warning text per replaced value, naming the setting,
// the value and the default, for the caller to log once the log is open.
std::vector<std::string> correctSettings(const std::vector<SettingRange>& ranges);

// The settings both programs read during start-up and in every frame.
const std::vector<SettingRange>& commonSettingRanges();
