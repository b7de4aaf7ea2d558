#pragma once

#include <string>
#include <vector>

class KeyBindings;
class SoundControl;

// One row of the key-binding list: what the player sees and the command bound.
struct KeyBindingRow {
    const char* label; // English; translated when shown
    const char* command;
};

// A key shown for a command; "----" for none.
struct KeyChoice {
    std::string command;
    std::string keyName;
};
const std::vector<KeyBindingRow>& keyBindingRows();

// A row that lost its key when the player gave the key to another row.
struct KeyTaken {
    std::string command;
    std::string label;    // English, like the row's
    std::string keyName;  // the key it lost
    std::string shownNow; // the key the row shows now; "----" when it keeps none
};

// Gives the key to the command's row of the shown keys (in the order of the rows). Every
// other row that holds the key loses it: a row that shows it, and a row left as it is whose
// command has it in force without showing it (OK takes it from there too). A row that showed
// the key shows instead another key its command keeps in force, or "----". Returns the rows
// that lost it, in row order; the player is told of each before OK.
std::vector<KeyTaken> giveKey(std::vector<KeyChoice>& shown, const std::string& command, const std::string& keyName,
                              KeyBindings& inForce);

// What the sheet says of the rows that lost the key, translated: one sentence naming them.
std::string keyTakenMessage(const std::vector<KeyTaken>& taken);

// The window modes the video pane offers.
const std::vector<std::string>& offeredVideoModes();

// Everything the options sheet shows and writes back, without any window: the sheet is filled
// from readOptionChoices and its widgets are read back into a record that applyOptionChoices
// puts in force.
struct OptionChoices {
    // Audio.
    bool music = false;
    bool samples = false;
    bool sound3d = false;
    float samplesVolume = 0.0f;
    float samplesMaxVolume = 0.0f;
    float musicVolume = 0.0f;
    float musicMaxVolume = 0.0f;
    float globalGain = 0.0f;
    bool hasDeviceList = false; // false: the device box is hidden and left alone
    std::string device;
    std::vector<std::string> devices;
    std::string theme; // without ".xml"
    std::vector<std::string> themes;
    // Video.
    std::string resolution;
    bool fullscreen = false;
    bool showFps = false;
    // In the order of the list's rows: a key chosen for two rows ends bound to the lower one.
    std::vector<KeyChoice> keys;
    // Other.
    bool invertMouse = false;
    bool autoShowInGame = false;
    std::string language; // without ".xml"
    std::vector<std::string> languages;
};

// What is in force now. The volumes come from the settings, not from the sound system: with
// sound off the silent system reports 0, and OK would then save 0 over the player's volumes.
// devices is the OpenAL device list when one could be had.
OptionChoices readOptionChoices(SoundControl& sound, KeyBindings& keys, const std::vector<std::string>* devices);

// Writes the choices to the settings, the sound and the key bindings.
void applyOptionChoices(const OptionChoices& choices, SoundControl& sound, KeyBindings& keys);

// A file name shown without its last four characters (its ".xml"); a shorter name as it is.
std::string withoutExtension(const std::string& fileName);
