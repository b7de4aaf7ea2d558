// Settings a player can give the real client that would break it: values out of range from
// the settings file or the command line fall back to their defaults with a warning, are
// never saved, and the next start draws its screens as ever.

#include "support/ClientProcess.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using testsupport::ClientProcess;
using testsupport::MenuBackground;
using testsupport::Screenshot;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The value a settings file gives the key; empty when it has none.
std::string savedValue(const std::string& fileText, const std::string& key)
{
    std::smatch match;
    const std::regex pattern("name=\"" + key + "\" value=\"([^\"]*)\"");
    return std::regex_search(fileText, match, pattern) ? match[1].str() : std::string();
}

// The template of the client's settings file with one value changed.
std::string withValue(std::string fileText, const std::string& key, const std::string& value)
{
    const std::regex pattern("name=\"" + key + "\" value=\"[^\"]*\"");
    return std::regex_replace(fileText, pattern, "name=\"" + key + "\" value=\"" + value + "\"");
}

bool waitForMainMenu(const std::string& display, const MenuBackground& background)
{
    Screenshot shot;
    return testsupport::waitUntil(
        [&] { return shot.capture(display) && testsupport::mainMenuShown(shot, background, kWidth, kHeight); },
        60000);
}

} // namespace

TEST(ClientSettings, ValuesOutOfRangeFromTheFileOrTheCommandLineFallBackWithAWarningAndAreNotSaved)
{
    const MenuBackground background(kWidth, kHeight);
    ASSERT_TRUE(background.ok()) << IMG_GetError();
    struct Case {
        const char* key;
        const char* value;
        bool onCommandLine; // else in the settings file
        const char* fallback;
    };
    const Case cases[] = {
        {"fovx", "0", true, "60.0"},
        {"3dsound_global_gain", "nan", false, "1.0"},
        {"samples_volume", "300", false, "128"},
        {"music_volume", "-5", true, "128"},
        {"explosions_min_delay", "-100000", true, "20"},
        {"console_lines", "0", false, "20"},
        {"invert_mouse", "Yes", true, "false"},
        {"engine_mindelay", "5000", false, "5"},
    };
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    std::string settings = testsupport::readFile(testsupport::sourceDir() + "/config/client.conf.xml.template");
    std::vector<std::string> arguments = {"--resolution=800x600"};
    for (const Case& c : cases) {
        if (c.onCommandLine)
            arguments.push_back(std::string("--") + c.key + "=" + c.value);
        else
            settings = withValue(settings, c.key, c.value);
    }
    testsupport::writeFile(user.path() + "/QTV/client.conf.xml", settings);
    const std::vector<std::string> environment = {"APPDATA=" + user.path()};
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };

    {
        ClientProcess client(testsupport::kOwnDisplay, arguments, environment);
        ASSERT_TRUE(waitForMainMenu(client.display(), background)) << clientLog();
        ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
        client.signal(SIGTERM);
        ASSERT_EQ(0, client.waitForExit()) << clientLog();
        const std::string log = clientLog();
        EXPECT_NE(std::string::npos, log.find("Application sucessfully ended.")) << log;
        for (const Case& c : cases) {
            EXPECT_NE(std::string::npos, log.find(std::string("Setting ") + c.key + " has the value '" + c.value + "'"))
                << c.key << "\n"
                << log;
        }
    }
    const std::string saved = testsupport::readFile(user.path() + "/QTV/client.conf.xml");
    for (const Case& c : cases)
        EXPECT_EQ(c.fallback, savedValue(saved, c.key)) << c.key;

    // The next start has nothing to complain of and draws as ever.
    ClientProcess again(testsupport::kOwnDisplay, {"--resolution=800x600"}, environment);
    ASSERT_TRUE(waitForMainMenu(again.display(), background)) << clientLog();
    ASSERT_TRUE(again.waitUntilQuitSignalsHandled());
    again.signal(SIGTERM);
    ASSERT_EQ(0, again.waitForExit()) << clientLog();
    EXPECT_EQ(std::string::npos, clientLog().find("Setting ")) << clientLog();
}
