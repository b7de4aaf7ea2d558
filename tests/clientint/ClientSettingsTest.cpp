// Settings a player can give the real client that would break it: values out of range from
// the settings file or the command line fall back to their defaults with a warning, are
// never saved, and the next start draws its screens as ever.

#include "support/ClientProcess.h"
#include "support/LayoutGeometry.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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
        {"music_volume", "-5", true, "18"},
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

namespace {

testsupport::ProgramResult runXdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"},
                                   testsupport::sourceDir());
}

bool xdotoolOn(const std::string& display, const std::vector<std::string>& arguments)
{
    return runXdotool(display, arguments).exitStatus == 0;
}

testsupport::ScreenPoint at(const std::string& layout, const std::string& widget, double fx = 0.5, double fy = 0.5)
{
    return testsupport::widgetPoint(layout, widget, kWidth, kHeight, fx, fy);
}

testsupport::ScreenPoint below(testsupport::ScreenPoint point, int pixels)
{
    point.y += pixels;
    return point;
}

} // namespace

// A player chooses German and another key for "Forward" in the options: both are in force
// at the next start, and the language list is filled there too.
TEST(ClientSettings, TheLanguageAndTheKeyBindingsChosenInTheOptionsLastToTheNextStart)
{
    const MenuBackground background(kWidth, kHeight);
    ASSERT_TRUE(background.ok()) << IMG_GetError();
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    const std::vector<std::string> environment = {"APPDATA=" + user.path()};
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    const std::string options = "menu.options.layout";
    {
        ClientProcess client(testsupport::kOwnDisplay, {"--resolution=800x600"}, environment);
        const std::string& display = client.display();
        ASSERT_TRUE(waitForMainMenu(display, background)) << clientLog();
        ASSERT_TRUE(testsupport::clickAt(display, at("menu.main.layout", "main.options")));

        // The second row ("Forward", below the column titles) caught anew: the key I. The
        // double click on the row straddles a frame that stands still for a second, as on a
        // slow machine: its second press reaches the menu a second after the first.
        ASSERT_TRUE(testsupport::clickAt(display, at(options, "options.pane.keybind")));
        const testsupport::ScreenPoint forward = below(at(options, "options.keybind.list", 0.3, 0.0), 47);
        ASSERT_TRUE(xdotoolOn(display, {"mousemove", std::to_string(forward.x), std::to_string(forward.y)}));
        // Nothing of the client tells that it has taken the first press. The pause is not
        // scaled: the two presses stay a double click's time apart. A client too slow to take
        // the first one meanwhile gets both in one frame, which is a double click as well.
        // On a busy machine the press and the stop may still come too far apart for a double
        // click, as a player's slow one would: the programs that make them (xdotool and the
        // helpers it runs, never the test program, whose own start of a program is slow in
        // the sanitizer builds) note the time before the press and after the stop, and a
        // gesture whose two times lie more than 300 ms apart (the client allows a third of a
        // second, the stall aside) is made again, after an Escape that ends a catch the client
        // may have begun all the same.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::scaledDuration(std::chrono::seconds(60));
        const std::string pid = std::to_string(client.pid());
        bool quick = false;
        std::string times;
        while (!quick && std::chrono::steady_clock::now() < deadline) {
            // The client reads the pointer once per frame (see testsupport::clickAt); a
            // gesture made again also waits out the window of a double click.
            std::this_thread::sleep_for(testsupport::scaledDuration(std::chrono::seconds(1)));
            const testsupport::ProgramResult pressed = runXdotool(
                display, {"exec", "--sync", "--args", "2", "/usr/bin/date", "+%s%N", "click", "1", "sleep", "0.05",
                          "exec", "--sync", "--args", "3", "/bin/kill", "-STOP", pid, "exec", "--sync", "--args", "2",
                          "/usr/bin/date", "+%s%N"});
            const bool clicked = xdotoolOn(display, {"click", "1"});
            std::this_thread::sleep_for(std::chrono::seconds(1));
            client.signal(SIGCONT);
            ASSERT_EQ(0, pressed.exitStatus) << pressed.standardError;
            ASSERT_TRUE(clicked);
            long long before = 0;
            long long after = 0;
            std::istringstream(pressed.standardOutput) >> before >> after;
            ASSERT_GT(before, 0) << pressed.standardOutput;
            ASSERT_GE(after, before) << pressed.standardOutput;
            times += std::to_string((after - before) / 1000000) + " ms ";
            quick = after - before <= 300LL * 1000000;
            if (!quick) {
                ASSERT_TRUE(xdotoolOn(display, {"key", "Escape"}));
            }
        }
        ASSERT_TRUE(quick) << "the machine never let the test make a double click: " << times;
        ASSERT_TRUE(xdotoolOn(display, {"key", "i"}));

        // German from the language list (English first, German second).
        ASSERT_TRUE(testsupport::clickAt(display, at(options, "options.pane.other")));
        const testsupport::ScreenPoint language = at(options, "options.other.language", 0.3, 0.0);
        ASSERT_TRUE(testsupport::clickAt(display, below(language, 11)));
        ASSERT_TRUE(testsupport::clickAt(display, below(language, 54)));
        ASSERT_TRUE(testsupport::clickAt(display, at(options, "options.ok")));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return testsupport::readFile(user.path() + "/QTV/defaultkeybind.txt").find("bind i 1 0 up") != std::string::npos; },
            20000))
            << testsupport::readFile(user.path() + "/QTV/defaultkeybind.txt");
        ASSERT_TRUE(waitForMainMenu(display, background));
        ASSERT_TRUE(testsupport::clickAt(display, at("menu.main.layout", "main.quit")));
        ASSERT_EQ(0, client.waitForExit()) << clientLog();
    }
    EXPECT_EQ("de.xml", savedValue(testsupport::readFile(user.path() + "/QTV/client.conf.xml"), "translation_file"));
    // The key chosen replaced Forward's keys (w and the arrow): one line binds it.
    const std::string script = testsupport::readFile(user.path() + "/QTV/defaultkeybind.txt");
    size_t forwardLines = 0;
    for (size_t found = script.find(" up\n"); found != std::string::npos; found = script.find(" up\n", found + 1))
        ++forwardLines;
    EXPECT_EQ(1u, forwardLines) << script;

    // The next start reads the bindings and shows German; the options list both languages.
    ClientProcess again(testsupport::kOwnDisplay, {"--resolution=800x600", "--log_level=-1"}, environment);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return clientLog().find("Processing command bind i 1 0 up") != std::string::npos; }, 60000))
        << "the binding was not read";
    EXPECT_NE(std::string::npos, clientLog().find("Loaded translation '-- Console --' =  '-- Konsole --'"));
    ASSERT_TRUE(waitForMainMenu(again.display(), background));
    ASSERT_TRUE(testsupport::clickAt(again.display(), at("menu.main.layout", "main.options")));
    ASSERT_TRUE(testsupport::clickAt(again.display(), at(options, "options.pane.other")));
    const testsupport::ScreenPoint language = at(options, "options.other.language", 0.1, 0.0);
    ASSERT_TRUE(testsupport::clickAt(again.display(), below(language, 11)));
    // The open list shows both names: text in its first two rows.
    Screenshot shot;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return shot.capture(again.display()) && shot.distinctColours(language.x, language.y + 30, 60, 14) > 3
                && shot.distinctColours(language.x, language.y + 46, 60, 14) > 3;
        },
        20000))
        << "the language list is empty";
    ASSERT_TRUE(again.waitUntilQuitSignalsHandled());
    again.signal(SIGTERM);
    ASSERT_EQ(0, again.waitForExit());
    EXPECT_NE(std::string::npos, testsupport::readFile(user.path() + "/QTV/defaultkeybind.txt").find("bind i 1 0 up"));
}

// The field of view that made the world disappear, given every way a player can: on the
// command line, to the "fovx" command and to "setvar" (the start-up script runs them as the
// console does). The world is drawn all the same, and the value saved is a usable one.
TEST(ClientSettings, AFieldOfViewOutOfRangeLeavesTheWorldDrawn)
{
    testsupport::JoinedClient game("viewer", "fovx 0\nsetvar fovx -5\nfovx nan\n", false,
                                   {"--fovx=0", "--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const testsupport::GameStateLog& log) { return testsupport::tankPosition(log, "viewer", x, y); }, 60000))
        << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Setting fovx has the value '0'") != std::string::npos; }, 1000))
        << game.clientLog();

    Screenshot shot;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return shot.capture(game.display.display()) && shot.distinctColours(0, 400, 800, 200) > 50; }, 30000))
        << "no terrain drawn";
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    ASSERT_EQ(0, game.client->waitForExit()) << game.clientLog();
    EXPECT_EQ("60.0", savedValue(testsupport::readFile(game.user.path() + "/QTV/client.conf.xml"), "fovx"));
}
