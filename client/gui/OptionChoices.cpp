#include "client/gui/OptionChoices.h"

#include "client/app/ClientSettings.h"
#include "client/app/KeyBindings.h"
#include "client/sound/SoundControl.h"
#include "client/sound/SoundInterfaces.h"
#include "foundation/DataFiles.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"

#include <algorithm>

namespace {

const char* const kNoKey = "----";
const char* const kKeyBindingScript = "defaultkeybind.txt";

const char* boolSetting(bool value)
{
    return value ? "1" : "0";
}

// A saved volume shown on a slider that ends at maximum.
float volumeWithin(const char* key, int maximum)
{
    return static_cast<float>(std::clamp(gSettings.getInt(key), 0, std::max(0, maximum)));
}

std::vector<std::string> withoutExtensions(const std::vector<std::string>& names)
{
    std::vector<std::string> shown;
    for (const std::string& name : names)
        shown.push_back(withoutExtension(name));
    return shown;
}

// The keys, then the mouse buttons, whose press command or action is the command (as
// findKeyForCommand looks).
std::vector<std::string> keysInForce(KeyBindings& keys, const std::string& command)
{
    std::vector<std::string> names;
    for (int key = 0; key < KeyBindings::kKeyCount; ++key) {
        if (keys.getPressCommand(key) == command || keys.getKeyAction(key) == command)
            names.push_back(keys.getKeyName(key));
    }
    for (int button = 0; button < KeyBindings::kMouseButtonCount; ++button) {
        if (keys.getMousePressCommand(button) == command || keys.getMouseAction(button) == command)
            names.push_back(keys.getMouseButtonName(button));
    }
    return names;
}

bool isMouseButton(KeyBindings& keys, const std::string& name)
{
    return keys.findKey(name) < 0 && keys.findMouseButton(name) >= 0;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isRowCommand(const std::string& command)
{
    for (const KeyBindingRow& row : keyBindingRows()) {
        if (row.command == command)
            return true;
    }
    return false;
}

// A name for what a command does, to tell the player it lost a key: the row's label, the name of
// a command the shipped bindings give a key outside the rows, else the command itself.
std::string labelOf(const std::string& command)
{
    for (const KeyBindingRow& row : keyBindingRows()) {
        if (row.command == command)
            return row.label;
    }
    for (const KeyBindingRow& other : otherKeyCommands()) {
        if (other.command == command)
            return other.label;
    }
    return command;
}

// What the key or mouse button does that no row shows: its commands and action beyond the rows.
std::vector<std::string> commandsBeyondRows(KeyBindings& keys, const std::string& name)
{
    std::vector<std::string> bound;
    const int key = keys.findKey(name);
    const int button = key < 0 ? keys.findMouseButton(name) : -1;
    if (key >= 0)
        bound = {keys.getPressCommand(key), keys.getReleaseCommand(key), keys.getKeyAction(key)};
    else if (button >= 0)
        bound = {keys.getMousePressCommand(button), keys.getMouseReleaseCommand(button), keys.getMouseAction(button)};
    std::vector<std::string> beyond;
    for (const std::string& command : bound) {
        if (!command.empty() && !isRowCommand(command))
            beyond.push_back(command);
    }
    return beyond;
}

void replaceAll(std::string& text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

} // namespace

const std::vector<KeyBindingRow>& otherKeyCommands()
{
    static const std::vector<KeyBindingRow> commands = {
        {"Console", "console"},         {"Chat", "activatechat"},         {"Game menu", "ingamemenu"},
        {"Score table", "showstats 1"}, {"Score table", "showstats 0"},
    };
    return commands;
}

const std::vector<KeyBindingRow>& keyBindingRows()
{
    static const std::vector<KeyBindingRow> rows = {
        {"Fire", "fire"},
        {"Forward", "up"},
        {"Backward", "down"},
        {"Left", "left"},
        {"Right", "right"},
        {"Next weapon", "/nextweapon"},
        {"Previous weapon", "/previousweapon"},
        {"Weapon 1", "/weapon 0"},
        {"Weapon 2", "/weapon 1"},
        {"Weapon 3", "/weapon 2"},
        {"Weapon 4", "/weapon 3"},
        {"Weapon 5", "/weapon 4"},
        {"Free targeting", "targeting"},
        {"New tank", "newtank"},
        {"Suicide", "/suicide"},
        {"Ready", "/ready"},
    };
    return rows;
}

std::string keyCellText(const std::vector<std::string>& keyNames)
{
    if (keyNames.empty())
        return kNoKey;
    std::string text;
    for (const std::string& name : keyNames)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::vector<KeyChoice> readKeyChoices(KeyBindings& inForce)
{
    std::vector<KeyChoice> keys;
    for (const KeyBindingRow& row : keyBindingRows())
        keys.push_back({row.command, keysInForce(inForce, row.command)});
    return keys;
}

std::vector<KeyTaken> giveKey(std::vector<KeyChoice>& shown, const std::string& command, const std::string& keyName,
                              KeyBindings& inForce)
{
    std::vector<KeyTaken> taken;
    if (keyName == kNoKey || (inForce.findKey(keyName) < 0 && inForce.findMouseButton(keyName) < 0))
        return taken;
    const bool mouse = isMouseButton(inForce, keyName);
    for (KeyChoice& row : shown) {
        if (row.command == command) {
            // What the row keeps is of the other kind; keys come before mouse buttons.
            std::vector<std::string> kept;
            for (const std::string& name : row.keyNames) {
                if (isMouseButton(inForce, name) != mouse)
                    kept.push_back(name);
            }
            kept.insert(mouse ? kept.end() : kept.begin(), keyName);
            row.keyNames = kept;
            continue;
        }
        const auto at = std::find(row.keyNames.begin(), row.keyNames.end(), keyName);
        if (at == row.keyNames.end())
            continue;
        row.keyNames.erase(at);
        taken.push_back({row.command, labelOf(row.command), keyName, keyCellText(row.keyNames)});
    }
    for (const std::string& beyond : commandsBeyondRows(inForce, keyName))
        taken.push_back({beyond, labelOf(beyond), keyName, std::string()});
    return taken;
}

void updateKeyClashes(std::vector<KeyTaken>& clashes, const std::vector<KeyTaken>& taken,
                      const std::vector<KeyChoice>& shown, KeyBindings& inForce)
{
    // Taken again, a clash moves to the end: the list runs from the oldest change to the newest.
    for (const KeyTaken& lost : taken) {
        clashes.erase(std::remove_if(clashes.begin(), clashes.end(),
                                     [&lost](const KeyTaken& clash) {
                                         return clash.command == lost.command && clash.keyName == lost.keyName;
                                     }),
                      clashes.end());
        clashes.push_back(lost);
    }
    const auto stillTaken = [&shown, &inForce](const KeyTaken& clash) {
        if (isRowCommand(clash.command)) {
            for (const KeyChoice& row : shown) {
                if (row.command == clash.command)
                    return contains(keysInForce(inForce, row.command), clash.keyName) &&
                           !contains(row.keyNames, clash.keyName);
            }
            return false;
        }
        // OK takes a key from all it did only for a row it is new to.
        for (const KeyChoice& row : shown) {
            if (contains(row.keyNames, clash.keyName) && !contains(keysInForce(inForce, row.command), clash.keyName))
                return true;
        }
        return false;
    };
    clashes.erase(std::remove_if(clashes.begin(), clashes.end(),
                                 [&stillTaken](const KeyTaken& clash) { return !stillTaken(clash); }),
                  clashes.end());
}

std::string keyTakenMessage(const std::vector<KeyTaken>& taken)
{
    // The keys, the one taken last first: the newest line is read without scrolling.
    std::vector<std::string> keys;
    for (auto lost = taken.rbegin(); lost != taken.rend(); ++lost) {
        if (!contains(keys, lost->keyName))
            keys.push_back(lost->keyName);
    }
    std::string message;
    for (const std::string& key : keys) {
        // Everything that lost the key, each name once.
        std::vector<std::string> labels;
        for (const KeyTaken& lost : taken) {
            const std::string label = gTranslator.translate(lost.label);
            if (lost.keyName == key && !contains(labels, label))
                labels.push_back(label);
        }
        std::string actions;
        for (const std::string& label : labels)
            actions += (actions.empty() ? "" : ", ") + label;
        std::string sentence = gTranslator.translate(std::string("The key %key no longer belongs to %action."));
        replaceAll(sentence, "%key", key);
        replaceAll(sentence, "%action", actions);
        message += (message.empty() ? "" : "\n") + sentence;
    }
    return message;
}

void applyKeyChoices(const std::vector<KeyChoice>& choices, KeyBindings& keys)
{
    std::vector<std::vector<std::string>> before;
    for (const KeyChoice& choice : choices)
        before.push_back(keysInForce(keys, choice.command));
    // A key or button a row no longer shows stops doing the row's command; what else it does
    // stays, as the sheet showed it.
    for (size_t row = 0; row < choices.size(); ++row) {
        for (const std::string& name : before[row]) {
            if (!contains(choices[row].keyNames, name))
                keys.unbindFrom(name, choices[row].command);
        }
    }
    // A key or button new to a row is taken from all it did (the sheet said what) and does the
    // row's command; row by row, so that of two rows showing it the lower one has it.
    for (size_t row = 0; row < choices.size(); ++row) {
        for (const std::string& name : choices[row].keyNames) {
            if (contains(before[row], name))
                continue;
            keys.unbind(name);
            keys.bind(name, true, choices[row].command, false);
        }
    }
}

const std::vector<std::string>& offeredVideoModes()
{
    static const std::vector<std::string> modes = {"640x480",   "800x600",   "1024x768",  "1280x800",
                                                   "1280x900",  "1280x1024", "1680x1050", "1600x1200"};
    return modes;
}

std::string withoutExtension(const std::string& fileName)
{
    return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : fileName;
}

OptionChoices readOptionChoices(SoundControl& sound, KeyBindings& keys, const std::vector<std::string>* devices)
{
    OptionChoices choices;
    choices.music = sound.isMusicEnabled();
    choices.samples = sound.isSamplesEnabled();
    choices.sound3d = gSettings.getBool("3dsound_enable");
    ISoundSystem* const system = sound.getSoundSystem();
    const int samplesMax = system ? system->getSamples()->getMaxVolume() : kMaxSoundVolume;
    const int musicMax = system ? system->getMusic()->getMaxVolume() : kMaxSoundVolume;
    choices.samplesMaxVolume = static_cast<float>(samplesMax);
    choices.musicMaxVolume = static_cast<float>(musicMax);
    choices.samplesVolume = volumeWithin("samples_volume", samplesMax);
    choices.musicVolume = volumeWithin("music_volume", musicMax);
    choices.globalGain = static_cast<float>(gSettings.getFloat("3dsound_global_gain"));
    choices.hasDeviceList = devices != nullptr;
    if (devices) {
        choices.device = gSettings.getString("3dsound_device");
        choices.devices = *devices;
    }
    choices.theme = withoutExtension(gSettings.getString("sound_theme"));
    choices.themes = withoutExtensions(sound.getThemeList());

    choices.resolution = gSettings.getString("resolution");
    choices.fullscreen = gSettings.getBool("fullscreen");
    choices.showFps = gSettings.getBool("show_fps");

    choices.keys = readKeyChoices(keys);

    choices.invertMouse = gSettings.getBool("invert_mouse");
    choices.autoShowInGame = gSettings.getBool("auto_ingame_menu");
    choices.language = withoutExtension(gSettings.getString("translation_file"));
    choices.languages = withoutExtensions(gTranslator.languages());
    return choices;
}

void applyOptionChoices(const OptionChoices& choices, SoundControl& sound, KeyBindings& keys)
{
    sound.setMusicEnabled(choices.music);
    sound.setSamplesEnabled(choices.samples);
    sound.setMusicVolume(static_cast<int>(choices.musicVolume));
    sound.setSamplesVolume(static_cast<int>(choices.samplesVolume));
    gSettings.setValue("3dsound_global_gain", choices.globalGain);
    gSettings.set("3dsound_enable", boolSetting(choices.sound3d));
    gSettings.set("sound_theme", choices.theme + ".xml");
    sound.applyThemeSetting();
    if (choices.hasDeviceList)
        gSettings.set("3dsound_device", choices.device);

    gSettings.set("fullscreen", boolSetting(choices.fullscreen));
    // A window size that cannot be opened would leave the next start without a view.
    if (settingValueSuits("resolution", choices.resolution))
        gSettings.set("resolution", choices.resolution);
    gSettings.set("show_fps", boolSetting(choices.showFps));

    applyKeyChoices(choices.keys, keys);
    // The user's copy of the start-up script takes the place of the shipped one, so the
    // bindings chosen here are those of the next start too.
    if (!gUserDirectory.empty())
        keys.writeScript(gUserDirectory + kKeyBindingScript);

    // The language changes at the next start.
    gSettings.set("translation_file", choices.language + ".xml");
    gSettings.set("invert_mouse", boolSetting(choices.invertMouse));
    gSettings.set("auto_ingame_menu", boolSetting(choices.autoShowInGame));
}
