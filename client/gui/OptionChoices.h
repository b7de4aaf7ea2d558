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

// The keys, then the mouse buttons, shown for a command: all that do it; none for no key.
struct KeyChoice {
    std::string command;
    std::vector<std::string> keyNames;
};
const std::vector<KeyBindingRow>& keyBindingRows();
// Commands the shipped bindings give keys beside the rows, with the names the player is told
// when a row takes such a key.
const std::vector<KeyBindingRow>& otherKeyCommands();

// A row's key cell: its names, keys first, joined by ", "; "----" for none.
std::string keyCellText(const std::vector<std::string>& keyNames);

// What each row does now: every key and mouse button bound to its command, in row order.
std::vector<KeyChoice> readKeyChoices(KeyBindings& inForce);

// What lost a key when the player gave the key to a row: another row, or something the key did
// beyond the rows (the console, the chat...).
struct KeyTaken {
    std::string command;
    std::string label;    // English; a row's label, else a name for the command
    std::string keyName;  // the key it lost
    std::string shownNow; // a row's key cell now; empty for what has no row
};

// Gives the key or mouse button of that name to the command's row of the shown keys. It takes
// the place of the row's keys of its kind: a key replaces the row's keys and leaves its mouse
// buttons, a mouse button replaces its mouse buttons and leaves its keys. Every other row that
// shows it loses it, and so does all the key does beyond the rows, as OK takes it from there.
// Returns what lost it, the rows in row order first; the player is told of each before OK.
std::vector<KeyTaken> giveKey(std::vector<KeyChoice>& shown, const std::string& command, const std::string& keyName,
                              KeyBindings& inForce);

// Keeps the list of what the sheet's changes took, since the sheet was filled: adds what the
// latest change took (each key and command once) and drops what a later change undid, so that
// the list holds what OK would take from the bindings in force: a key a row no longer shows,
// and what a key did beyond the rows while a row shows it as new. Kept in the order of the
// changes that took them, the newest last.
void updateKeyClashes(std::vector<KeyTaken>& clashes, const std::vector<KeyTaken>& taken,
                      const std::vector<KeyChoice>& shown, KeyBindings& inForce);

// What the sheet says of what lost keys, translated: a sentence for each key naming all that
// lost it, one a line, the key that was taken last first.
std::string keyTakenMessage(const std::vector<KeyTaken>& taken);

// Puts the rows' keys in force, changing only what differs from the bindings in force: a key a
// row no longer shows stops doing the row's command and keeps what else it does; a key new to
// a row is taken from all it did and does the row's command. Of two rows showing one key, the
// lower one has it.
void applyKeyChoices(const std::vector<KeyChoice>& keys, KeyBindings& inForce);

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
    // In the order of the list's rows; put in force by applyKeyChoices.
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
