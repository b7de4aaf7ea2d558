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

// Whether the key or mouse button of that name runs the command, or drives that action, on
// its press (as findKeyForCommand looks).
bool holdsKey(KeyBindings& keys, const std::string& keyName, const std::string& command)
{
    const int key = keys.findKey(keyName);
    if (key >= 0)
        return keys.getPressCommand(key) == command || keys.getKeyAction(key) == command;
    const int button = keys.findMouseButton(keyName);
    if (button >= 0)
        return keys.getMousePressCommand(button) == command || keys.getMouseAction(button) == command;
    return false;
}

// The keys, then the mouse buttons, that the command has in force.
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

const char* labelOf(const std::string& command)
{
    for (const KeyBindingRow& row : keyBindingRows()) {
        if (row.command == command)
            return row.label;
    }
    return "";
}

void replaceAll(std::string& text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

void applyKeyBindings(const std::vector<KeyChoice>& choices, KeyBindings& keys)
{
    // Only the rows whose key was changed to one their command does not have yet: a row left
    // as it is, or showing another of its keys, keeps all its keys but those a changed row
    // takes.
    std::vector<const KeyChoice*> changed;
    for (const KeyChoice& choice : choices) {
        if (choice.keyName != kNoKey && !holdsKey(keys, choice.keyName, choice.command))
            changed.push_back(&choice);
    }
    // Row by row: the key chosen replaces the keys the row's command had, and is taken from
    // what it did before.
    for (const KeyChoice* choice : changed) {
        keys.unbindCommand(choice->command);
        keys.unbind(choice->keyName);
        keys.bind(choice->keyName, true, choice->command, false);
    }
}

} // namespace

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

std::vector<KeyTaken> giveKey(std::vector<KeyChoice>& shown, const std::string& command, const std::string& keyName,
                              KeyBindings& inForce)
{
    std::vector<KeyTaken> taken;
    if (keyName == kNoKey)
        return taken;
    for (KeyChoice& row : shown) {
        if (row.command == command)
            row.keyName = keyName;
    }
    const auto shownElsewhere = [&shown](const std::string& name, const std::string& rowCommand) {
        for (const KeyChoice& other : shown) {
            if (other.command != rowCommand && other.keyName == name)
                return true;
        }
        return false;
    };
    for (KeyChoice& row : shown) {
        if (row.command == command)
            continue;
        const bool showsIt = row.keyName == keyName;
        const bool leftAsItIs = row.keyName != kNoKey && holdsKey(inForce, row.keyName, row.command);
        const bool holdsItUnseen = leftAsItIs && holdsKey(inForce, keyName, row.command);
        if (!showsIt && !holdsItUnseen)
            continue;
        if (showsIt) {
            row.keyName = kNoKey;
            for (const std::string& other : keysInForce(inForce, row.command)) {
                if (other != keyName && !shownElsewhere(other, row.command)) {
                    row.keyName = other;
                    break;
                }
            }
        }
        taken.push_back({row.command, labelOf(row.command), keyName, row.keyName});
    }
    return taken;
}

std::string keyTakenMessage(const std::vector<KeyTaken>& taken)
{
    if (taken.empty())
        return std::string();
    // One key is given at a time: one sentence, naming every action that lost it.
    std::string actions;
    for (const KeyTaken& row : taken)
        actions += (actions.empty() ? "" : ", ") + gTranslator.translate(row.label);
    std::string sentence = gTranslator.translate(std::string("The key %key no longer belongs to %action."));
    replaceAll(sentence, "%key", taken.front().keyName);
    replaceAll(sentence, "%action", actions);
    return sentence;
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

    for (const KeyBindingRow& row : keyBindingRows())
        choices.keys.push_back({row.command, keys.findKeyForCommand(row.command)});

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

    applyKeyBindings(choices.keys, keys);
    // The user's copy of the start-up script takes the place of the shipped one, so the
    // bindings chosen here are those of the next start too.
    if (!gUserDirectory.empty())
        keys.writeScript(gUserDirectory + kKeyBindingScript);

    // The language changes at the next start.
    gSettings.set("translation_file", choices.language + ".xml");
    gSettings.set("invert_mouse", boolSetting(choices.invertMouse));
    gSettings.set("auto_ingame_menu", boolSetting(choices.autoShowInGame));
}
