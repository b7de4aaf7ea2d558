// A key chosen on the options sheet that another action holds is taken from that action, and
// the sheet says so before OK: which rows lose it, what they show instead, what OK then puts
// in force.

#include "client/SoundTestSupport.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/gui/EmptyLogger.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/OptionChoices.h"
#include "client/gui/QTVResourceProvider.h"
#include "client/sound/SoundControl.h"
#include "client/sound/SoundTheme.h"
#include "foundation/DataFiles.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/CentredRenderedString.h>
#include <CEGUI/RenderedStringWordWrapper.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class KeyTakenRows : public ::testing::Test {
protected:
    KeyTakenRows()
    {
        mKeys.setDispatcher(&mDispatcher);
        mKeys.init();
        // As the shipped bindings have them: two keys for forward, a key and a button to fire.
        for (const auto& binding : std::vector<std::pair<std::string, std::string>>{
                 {"w", "up"}, {"up", "up"}, {"s", "down"}, {"space", "fire"}, {"mouse_1", "fire"}, {"k", "/suicide"}})
            EXPECT_TRUE(mKeys.bind(binding.first, true, binding.second, false));
    }
    // What the sheet shows when it opens.
    std::vector<KeyChoice> shown()
    {
        std::vector<KeyChoice> keys;
        for (const KeyBindingRow& row : keyBindingRows())
            keys.push_back({row.command, mKeys.findKeyForCommand(row.command)});
        return keys;
    }
    static std::string keyOf(const std::vector<KeyChoice>& keys, const std::string& command)
    {
        for (const KeyChoice& key : keys) {
            if (key.command == command)
                return key.keyName;
        }
        return "(no row)";
    }

    InputDispatcher mDispatcher;
    KeyBindings mKeys;
};

} // namespace

TEST_F(KeyTakenRows, TheRowsThatHeldTheKeyLoseItAndTheSheetNamesThem)
{
    struct Case {
        const char* why;
        const char* command;
        const char* key;
        // The rows that lose it: command, key shown afterwards.
        std::vector<std::pair<std::string, std::string>> taken;
        const char* message;
    };
    const Case cases[] = {
        {"shown on Forward, which keeps its other key", "fire", "w", {{"up", "up"}},
         "The key w no longer belongs to Forward."},
        {"Forward's second key, not shown: Forward shows its first still", "down", "up", {{"up", "w"}},
         "The key up no longer belongs to Forward."},
        {"Suicide's only key", "/ready", "k", {{"/suicide", "----"}}, "The key k no longer belongs to Suicide."},
        {"a key nobody holds", "/ready", "f", {}, ""},
        {"the row's own key again", "up", "w", {}, ""},
        {"no key", "fire", "----", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<KeyChoice> keys = shown();
        const std::vector<KeyTaken> taken = giveKey(keys, c.command, c.key, mKeys);
        ASSERT_EQ(c.taken.size(), taken.size());
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(c.taken[i].first, taken[i].command);
            EXPECT_EQ(c.taken[i].second, taken[i].shownNow);
            EXPECT_EQ(c.taken[i].second, keyOf(keys, taken[i].command));
            EXPECT_EQ(c.key, taken[i].keyName);
        }
        if (std::string(c.key) != "----") {
            EXPECT_EQ(c.key, keyOf(keys, c.command));
        }
        EXPECT_EQ(c.message, keyTakenMessage(taken));
    }
}

TEST_F(KeyTakenRows, OKPutsInForceWhatTheSheetShowed)
{
    std::vector<KeyChoice> keys = shown();
    ASSERT_EQ(1u, giveKey(keys, "fire", "w", mKeys).size());
    ASSERT_EQ(1u, giveKey(keys, "down", "up", mKeys).size());
    ASSERT_EQ(1u, giveKey(keys, "/ready", "k", mKeys).size());

    soundtest::useSilentAudioDrivers();
    // OK writes every option; these come back after the test.
    std::vector<std::pair<std::string, std::string>> written;
    for (const char* key : {"enable_sound", "enable_samples", "enable_music", "samples_volume", "music_volume",
                            "sound_theme", "3dsound_global_gain", "3dsound_enable", "3dsound_device", "fullscreen",
                            "resolution", "show_fps", "translation_file", "invert_mouse", "auto_ingame_menu"})
        written.emplace_back(key, gSettings.getString(key));
    written[0].second = "false";
    const soundtest::SettingsOverride settings(written);
    TaskManager tasks;
    SoundControl sound;
    sound.init(tasks);
    OptionChoices choices = readOptionChoices(sound, mKeys, nullptr);
    choices.keys = keys;
    const std::string keptFolder = gUserDirectory;
    gUserDirectory.clear();
    applyOptionChoices(choices, sound, mKeys);
    gUserDirectory = keptFolder;
    sound.shutdown();
    SoundTheme::deleteInstance();

    // Reopened, the sheet shows what it showed before OK, and each key does one thing.
    const std::vector<KeyChoice> reopened = shown();
    ASSERT_EQ(keys.size(), reopened.size());
    for (size_t row = 0; row < keys.size(); ++row)
        EXPECT_EQ(keys[row].keyName, reopened[row].keyName) << keys[row].command;
    EXPECT_EQ("fire", mKeys.getKeyAction(mKeys.findKey("w")));
    EXPECT_EQ("", mKeys.getKeyAction(mKeys.findKey("space")));
    EXPECT_EQ("down", mKeys.getKeyAction(mKeys.findKey("up")));
    // A row given a new key drops its others, as before.
    EXPECT_EQ("", mKeys.getKeyAction(mKeys.findKey("s")));
    EXPECT_EQ("/ready", mKeys.getPressCommand(mKeys.findKey("k")));
    EXPECT_EQ("----", mKeys.findKeyForCommand("up"));
}
