#pragma once

#include "foundation/SettingRanges.h"

#include <string>
#include <vector>

// The client's settings that reach the view, the sound, the mouse or the timing, with the
// values they may take. Out of range they are replaced at start-up (a warning and the
// default), refused at the console (the usage text, nothing changed) and never saved.
const std::vector<SettingRange>& clientSettingRanges();

// Whether the value suits the setting: within its range when it has one (the client's or
// the common list), a window size for "resolution", else converting the way the built-in
// default does (a value its typed read would not convert would end the program at its use).
bool settingValueSuits(const std::string& key, const std::string& value);

// Puts every client setting that left its range back to its default (a warning each), so
// that such a value is never saved.
void correctClientSettings();
