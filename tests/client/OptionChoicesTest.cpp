// The options sheet without a window: what it is filled with and what OK writes back.

#include "client/SoundTestSupport.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/gui/OptionChoices.h"
#include "client/sound/SoundControl.h"
#include "client/sound/SoundTheme.h"
#include "foundation/DataFiles.h"
#include "foundation/TaskManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using soundtest::SettingsOverride;

namespace {

using SettingList = std::vector<std::pair<std::string, std::string>>;

// Every setting the options write, put back after each test.
SettingList optionSettings(SettingList values)
{
    // A key the test gave keeps the test's value. For the others the present value is added, so
    // the override covers this whole list and a choice written by one test does not reach the
    // next.
    const char* const written[] = {"enable_sound", "enable_samples", "enable_music", "samples_volume",
                                   "music_volume", "sound_theme", "3dsound_global_gain", "3dsound_enable",
                                   "3dsound_device", "fullscreen", "resolution", "show_fps",
                                   "translation_file", "invert_mouse", "auto_ingame_menu"};
    for (const char* key : written) {
        // The test's own entry wins: with enable_sound given as "false", that key is skipped here
        // and not listed a second time.
        const bool given = std::any_of(values.begin(), values.end(), [key](const auto& v) { return v.first == key; });
        if (!given)
            values.emplace_back(key, gSettings.getString(key));
    }
    return values;
}

class Options : public ::testing::Test {
protected:
    void start(SettingList settings)
    {
        // The order counts: the silent drivers and the test's settings are in place before the
        // sound and the key bindings start, so what those read at init is what the test asked for.
        soundtest::useSilentAudioDrivers();
        mSettings = std::make_unique<SettingsOverride>(optionSettings(std::move(settings)));
        mSound.init(mTasks);
        mKeys.setDispatcher(&mDispatcher);
        mKeys.init();
    }
    void TearDown() override
    {
        // The sound and the theme instance go while the test's settings still hold; only then are
        // the former values put back.
        mSound.shutdown();
        SoundTheme::deleteInstance();
        mSettings.reset();
    }
    // The index also fits choices.keys, which has as many entries as the table has rows. A command
    // without a row gives the row count, one past the end, so a test must pass a command the table
    // holds.
    size_t rowOf(const std::string& command) const
    {
        const auto& rows = keyBindingRows();
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].command == command)
                return row;
        }
        return rows.size();
    }

    // A pointer, because each test builds it in start from its own values and TearDown ends it
    // ahead of the other members.
    std::unique_ptr<SettingsOverride> mSettings;
    TaskManager mTasks;
    SoundControl mSound;
    // Declared before mKeys, which keeps being used with its address, so that it is destroyed
    // after mKeys.
    InputDispatcher mDispatcher;
    KeyBindings mKeys;
};

} // namespace

TEST_F(Options, WithSoundOffTheSavedVolumesSurviveOK)
{
    start({{"enable_sound", "false"}, {"samples_volume", "77"}, {"music_volume", "33"}});
    const OptionChoices shown = readOptionChoices(mSound, mKeys, nullptr);
    EXPECT_EQ(shown.samplesVolume, 77.0f) << "from the settings, not from the silent sound system";
    EXPECT_EQ(shown.musicVolume, 33.0f);
    EXPECT_EQ(shown.samplesMaxVolume, 128.0f);

    // The choices go back untouched: pressing OK without an edit must leave the settings as they
    // were, 77.0f written as "77" without a fraction.
    applyOptionChoices(shown, mSound, mKeys);
    EXPECT_EQ(gSettings.getString("samples_volume"), "77");
    EXPECT_EQ(gSettings.getString("music_volume"), "33");
}

TEST_F(Options, OKWritesEveryChoice)
{
    // No device list is passed below (nullptr), so the device named here has to survive the first
    // OK.
    start({{"enable_sound", "false"}, {"3dsound_device", "kept"}});
    OptionChoices choices = readOptionChoices(mSound, mKeys, nullptr);
    choices.music = false;
    choices.samples = false;
    // Volumes are cut to whole numbers, not rounded: 12.9 is written as "12", where rounding would
    // give "13". The gain keeps its fraction.
    choices.musicVolume = 12.9f;
    choices.samplesVolume = 100.2f;
    choices.globalGain = 0.25f;
    choices.sound3d = false;
    choices.theme = "original";
    choices.device = "ignored: the device list was not available";
    choices.resolution = "1234x567"; // typed, none of the offered modes
    choices.fullscreen = true;
    choices.showFps = false;
    choices.language = "de";
    choices.invertMouse = true;
    choices.autoShowInGame = false;
    applyOptionChoices(choices, mSound, mKeys);

    struct Case {
        const char* key;
        const char* expected;
    };
    // The switches are stored in two spellings, and the test pins both: music and samples as
    // "false", the others here as "0" or "1". Theme and language get their ".xml" back.
    const Case cases[] = {
        {"enable_music", "false"},  {"enable_samples", "false"},    {"music_volume", "12"},
        {"samples_volume", "100"},  {"3dsound_global_gain", "0.25"}, {"3dsound_enable", "0"},
        {"sound_theme", "original.xml"}, {"3dsound_device", "kept"}, {"resolution", "1234x567"},
        {"fullscreen", "1"},        {"show_fps", "0"},               {"translation_file", "de.xml"},
        {"invert_mouse", "1"},      {"auto_ingame_menu", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gSettings.getString(c.key), c.expected) << c.key;

    // With a device list the chosen device is written.
    choices.hasDeviceList = true;
    // Only the flag and the name differ from the first OK, so the changed result comes from the
    // list being there.
    choices.device = "Loopback";
    applyOptionChoices(choices, mSound, mKeys);
    EXPECT_EQ(gSettings.getString("3dsound_device"), "Loopback");
}

TEST_F(Options, ShownNamesLoseTheirExtensionAndGetItBackOnOK)
{
    start({{"enable_sound", "false"}, {"sound_theme", "original.xml"}, {"translation_file", "en.xml"}});
    const std::vector<std::string> devices = {"Device A", "Device B"};
    const OptionChoices shown = readOptionChoices(mSound, mKeys, &devices);
    EXPECT_EQ(shown.theme, "original");
    EXPECT_EQ(shown.language, "en");
    EXPECT_TRUE(shown.hasDeviceList);
    EXPECT_EQ(shown.devices, devices);
    // A name too short to hold an extension comes back whole.
    EXPECT_EQ(withoutExtension("ab"), "ab");
    applyOptionChoices(shown, mSound, mKeys);
    EXPECT_EQ(gSettings.getString("sound_theme"), "original.xml");
    EXPECT_EQ(gSettings.getString("translation_file"), "en.xml");
}

TEST_F(Options, KeyRowsShowTheBoundKeysAndOKRebindsThem)
{
    start({{"enable_sound", "false"}});
    // The arguments are the key, whether it acts on press, the text and the high flag. A text with
    // a leading slash is later read back through getPressCommand, one without through
    // getKeyAction.
    ASSERT_TRUE(mKeys.bind("space", true, "fire", false));
    ASSERT_TRUE(mKeys.bind("r", true, "/ready", false));
    OptionChoices choices = readOptionChoices(mSound, mKeys, nullptr);
    ASSERT_EQ(choices.keys.size(), keyBindingRows().size());
    EXPECT_EQ(choices.keys[rowOf("fire")].keyNames, std::vector<std::string>{"space"});
    EXPECT_EQ(choices.keys[rowOf("/ready")].keyNames, std::vector<std::string>{"r"});
    // A row nobody bound has an empty list, not a placeholder name.
    EXPECT_TRUE(choices.keys[rowOf("/suicide")].keyNames.empty());

    // f for fire and for suicide: the lower row wins. The old fire key lost its binding.
    choices.keys[rowOf("fire")].keyNames = {"f"};
    choices.keys[rowOf("/suicide")].keyNames = {"f"};
    choices.keys[rowOf("left")].keyNames = {"mouse_3"};
    // OK also writes the bindings into the user's folder, for the next start.
    testsupport::TempDir user;
    // The folder is a global, so it is swapped only around the one call that writes the file and
    // put back before any check can end the test.
    const std::string keptFolder = gUserDirectory;
    gUserDirectory = user.path() + "/";
    applyOptionChoices(choices, mSound, mKeys);
    gUserDirectory = keptFolder;
    const std::string script = testsupport::readFile(user.file("defaultkeybind.txt"));
    // The line breaks at both ends make this a match of a whole line. A command line has four
    // words, an action line five: bind, key, on press, high, action.
    EXPECT_NE(std::string::npos, script.find("\nbind +f 0 /suicide\n")) << script;
    EXPECT_NE(std::string::npos, script.find("\nbind mouse_3 1 0 left\n")) << script;
    const int f = mKeys.findKey("f");
    EXPECT_EQ(mKeys.getPressCommand(f), "/suicide");
    // A key carries one binding: once f runs the command, no action is left on it.
    EXPECT_EQ(mKeys.getKeyAction(f), "");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("space")), "");
    EXPECT_EQ(mKeys.getMouseAction(3), "left");
    // The row for /ready was not edited, so its list still held r as read, and OK bound it again.
    EXPECT_EQ(mKeys.getPressCommand(mKeys.findKey("r")), "/ready");
}

TEST_F(Options, AKeyChosenForAnActionReplacesItsKeysAtOnceInTheFileAndAtTheNextStart)
{
    start({{"enable_sound", "false"}});
    // The shipped bindings give fire a key and a mouse button, forward two keys.
    for (const auto& binding : std::vector<std::pair<std::string, std::string>>{
             {"space", "fire"}, {"mouse_1", "fire"}, {"w", "up"}, {"up", "up"}, {"k", "/suicide"}, {"s", "down"}})
        ASSERT_TRUE(mKeys.bind(binding.first, true, binding.second, false));
    OptionChoices choices = readOptionChoices(mSound, mKeys, nullptr);
    // This changes only the choices; the bindings follow at OK. The new key takes the place of the
    // keyboard keys and leaves the mouse button: fire goes from space and mouse_1 to f and
    // mouse_1.
    giveKey(choices.keys, "fire", "f", mKeys);
    giveKey(choices.keys, "up", "i", mKeys);
    testsupport::TempDir user;
    const std::string keptFolder = gUserDirectory;
    gUserDirectory = user.path() + "/";
    applyOptionChoices(choices, mSound, mKeys);
    gUserDirectory = keptFolder;

    // In force at once: f and the mouse button fire, space no longer does; i replaced both keys
    // of forward.
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("f")), "fire");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("space")), "");
    EXPECT_EQ(mKeys.getMouseAction(1), "fire");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("i")), "up");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("w")), "");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("up")), "");
    EXPECT_EQ(mKeys.getKeyAction(mKeys.findKey("s")), "down");
    EXPECT_EQ(mKeys.getPressCommand(mKeys.findKey("k")), "/suicide");

    // The file holds one line for each of them, and the next start (its action lines bound
    // again) shows the chosen keys.
    const std::string script = testsupport::readFile(user.file("defaultkeybind.txt"));
    // Counts lines by their end. The space in front keeps a longer word with the same ending from
    // counting. Had w and the up key stayed beside i, " up" would count 3 instead of 1.
    const auto linesEndingWith = [&script](const std::string& end) {
        size_t lines = 0;
        for (size_t at = script.find(end); at != std::string::npos; at = script.find(end, at + 1))
            ++lines;
        return lines;
    };
    EXPECT_EQ(2u, linesEndingWith(" fire\n")) << script;
    EXPECT_EQ(1u, linesEndingWith(" up\n")) << script;
    // With every binding gone, what the sheet shows next can come only from the file.
    mKeys.unbindAll();
    for (const std::string& line : testsupport::readLines(user.file("defaultkeybind.txt"))) {
        std::istringstream words(line);
        std::string command, name, onPress, high, text;
        // Only action lines pass. "bind +k 0 /suicide" has its four words used up by the first
        // four reads, so getline finds nothing and the line is skipped. The action is read to the
        // end of the line, spaces included.
        if (words >> command >> name >> onPress >> high && command == "bind" && std::getline(words >> std::ws, text)) {
            ASSERT_TRUE(mKeys.bind(name, onPress == "1", text, high == "1")) << line;
        }
    }
    const OptionChoices next = readOptionChoices(mSound, mKeys, nullptr);
    EXPECT_EQ(next.keys[rowOf("fire")].keyNames, (std::vector<std::string>{"f", "mouse_1"}));
    EXPECT_EQ(next.keys[rowOf("up")].keyNames, std::vector<std::string>{"i"});
    EXPECT_EQ(next.keys[rowOf("down")].keyNames, std::vector<std::string>{"s"});
}
