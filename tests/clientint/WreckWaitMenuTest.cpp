// After the player's tank dies, the game menu that opens while the wreck still stands says why
// no new tank comes and when "Enter game" comes back; a double click on a tank meanwhile is
// answered there, and the menu stays. Once the wreck is gone "Enter game" takes the player in.

#include "support/ClientProcess.h"
#include "support/LayoutGeometry.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using testsupport::ScreenPoint;
using testsupport::Screenshot;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const char* const kLayout = "menu.ingame.layout";

bool menuShown(const Screenshot& shot)
{
    return testsupport::menuListShown(shot, kLayout, "ingame.frame.tanklist", kWidth, kHeight);
}

// Pixels of the menu's yellow words in the box of the wreck's message.
int messagePixels(const Screenshot& shot)
{
    const ScreenPoint from = testsupport::widgetPoint(kLayout, "ingame.frame.wait", kWidth, kHeight, 0.0, 0.0);
    const ScreenPoint to = testsupport::widgetPoint(kLayout, "ingame.frame.wait", kWidth, kHeight, 1.0, 1.0);
    int count = 0;
    for (int y = std::max(0, from.y); y < std::min(to.y, shot.height()); ++y) {
        for (int x = std::max(0, from.x); x < std::min(to.x, shot.width()); ++x) {
            const testsupport::Rgb colour = shot.pixel(x, y);
            count += colour.r > 200 && colour.g > 150 && colour.b > 40 && colour.b < 140;
        }
    }
    return count;
}

int xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"},
                                   testsupport::sourceDir())
        .exitStatus;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

} // namespace

TEST(WreckWaitMenu, TheMenuSaysWhenEnterGameComesBackAndItThenTakesThePlayerIn)
{
    // Long enough a wreck for the menu to open and the double click to land while it stands,
    // on a slow machine too; the client counts down with the same time.
    const int wreckSeconds = static_cast<int>(std::ceil(12 * testsupport::timeScale()));
    const std::string wreckTime = "--tank_wreck_last=" + std::to_string(wreckSeconds);
    testsupport::JoinedClient game("wrecked", "", true, {"--log_level=1", "--auto_ingame_menu=true", wreckTime},
                                   kWidth, kHeight, {wreckTime});
    ASSERT_TRUE(game.ready) << game.clientLog();
    const std::string display = game.display.display();
    const auto tanksCreated = [&game] { return count(game.clientLog(), "Creating tank for player"); };
    const auto waitForMenu = [&display](bool shown) {
        Screenshot shot;
        return testsupport::waitUntil([&] { return shot.capture(display) && menuShown(shot) == shown; }, 30000);
    };

    // The menu opened for the player without a tank; the tank came. Closed, the player's key
    // of the default bindings blows the tank up.
    ASSERT_TRUE(testsupport::waitUntil([&] { return tanksCreated() > 0; }, 30000)) << game.clientLog();
    ASSERT_EQ(0, xdotool(display, {"mousemove", std::to_string(kWidth / 2), std::to_string(kHeight / 2)}));
    ASSERT_TRUE(waitForMenu(true)) << game.clientLog();
    ASSERT_EQ(0, xdotool(display, {"key", "Escape"}));
    ASSERT_TRUE(waitForMenu(false)) << game.clientLog();
    ASSERT_EQ(0, xdotool(display, {"key", "k"}));
    const auto died = std::chrono::steady_clock::now();

    // The menu opens by itself while the wreck stands and says when "Enter game" comes back.
    ASSERT_TRUE(waitForMenu(true)) << game.clientLog();
    Screenshot shot;
    EXPECT_TRUE(testsupport::waitUntil([&] { return shot.capture(display) && messagePixels(shot) > 100; }, 10000))
        << messagePixels(shot) << " pixels of the message";

    // A double click on the first tank: answered on the menu, which stays open.
    const ScreenPoint list = testsupport::widgetPoint(kLayout, "ingame.frame.tanklist", kWidth, kHeight, 0.3, 0.0);
    const size_t tanksBefore = tanksCreated();
    ASSERT_TRUE(testsupport::clickAt(display, ScreenPoint{list.x, list.y + 30}, 2));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("No new tank while the wreck stands") != std::string::npos; }, 10000))
        << game.clientLog();
    ASSERT_TRUE(shot.capture(display));
    EXPECT_TRUE(menuShown(shot));
    EXPECT_GT(messagePixels(shot), 100);
    EXPECT_EQ(tanksBefore, tanksCreated());

    // The wreck goes, and with it the message; "Enter game" takes the player in.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shot.capture(display) && messagePixels(shot) == 0; },
                                       (wreckSeconds + 30) * 1000))
        << game.clientLog();
    std::printf("Enter game came back %.1f s after the death (wreck time %d s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - died).count(), wreckSeconds);
    ASSERT_TRUE(testsupport::clickAt(display, testsupport::widgetCentre(kLayout, "ingame.frame.togame", kWidth, kHeight)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return tanksCreated() > tanksBefore; }, 30000)) << game.clientLog();
    EXPECT_TRUE(waitForMenu(false)) << game.clientLog();
}
