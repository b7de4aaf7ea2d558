// The game menu that opens by itself when the match starts (the player pressed ready) draws
// its pointer where the real pointer is, not where the menu last saw it, and a click without
// a move lands under it.

#include "support/ClientProcess.h"
#include "support/LayoutGeometry.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using testsupport::ClientProcess;
using testsupport::Rgb;
using testsupport::ScreenPoint;
using testsupport::Screenshot;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const char* const kLayout = "menu.ingame.layout";

ScreenPoint at(const std::string& widget)
{
    return testsupport::widgetCentre(kLayout, widget, kWidth, kHeight);
}

// The tank list is black inside, which the 3D view never is over such an area.
bool menuShown(const Screenshot& shot)
{
    return testsupport::menuListShown(shot, kLayout, "ingame.frame.tanklist", kWidth, kHeight);
}

bool waitForMenu(const std::string& display, bool shown)
{
    Screenshot shot;
    return testsupport::waitUntil([&] { return shot.capture(display) && menuShown(shot) == shown; }, 30000);
}

// Pixels of the menu's pointer, a yellow arrow (255, 214, 96) whose tip is at the point, in the square
// beside the tip where its body lies. The menus themselves have no such yellow.
int arrowPixels(const Screenshot& shot, const ScreenPoint& tip)
{
    int count = 0;
    for (int y = tip.y; y < std::min(tip.y + 24, shot.height()); ++y) {
        for (int x = tip.x; x < std::min(tip.x + 24, shot.width()); ++x) {
            const Rgb colour = shot.pixel(x, y);
            count += colour.r > 220 && colour.g > 180 && colour.b > 60 && colour.b < 130;
        }
    }
    return count;
}

int xdotool(const std::string& display, const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    const testsupport::ProgramResult result = testsupport::runProgram(
        "/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"}, testsupport::sourceDir());
    if (output)
        *output = result.standardOutput;
    return result.exitStatus;
}

ScreenPoint pointer(const std::string& display)
{
    std::string text;
    ScreenPoint point;
    if (xdotool(display, {"getmouselocation", "--shell"}, &text) != 0)
        return point;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) == 0)
            point.x = std::stoi(line.substr(2));
        else if (line.rfind("Y=", 0) == 0)
            point.y = std::stoi(line.substr(2));
    }
    return point;
}

} // namespace

TEST(GameMenuPointer, TheMenuReopenedByTheMatchStartClicksWhereThePointerIs)
{
    ServerProcess server(testsupport::freePortPair());
    ASSERT_TRUE(server.waitUntilServing()) << server.logText();
    // A second player, not ready yet: the match waits for him, and its start clears the
    // world, our tank with it, so that the menu opens by itself.
    TestClient watcher;
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", server.addressPort(), 5000);
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(watcher.connect(answer.ior, "watcher")) << watcher.lastError();
    testsupport::TempDir user;
    std::filesystem::create_directories(user.path() + "/QTV");
    testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt",
                           "bind escape 1 0 ingamemenu\nbind r 1 0 /ready\nconnect 127.0.0.1 " +
                               std::to_string(server.addressPort()) + "\n/newtank 0\n");
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--log_level=1", "--auto_ingame_menu=true"},
                         {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    const auto tanksCreated = [&clientLog] {
        const std::string log = clientLog();
        size_t count = 0;
        for (size_t at = log.find("Creating tank for player"); at != std::string::npos;
             at = log.find("Creating tank for player", at + 1))
            ++count;
        return count;
    };

    // Joined, the menu opened by itself before the tank came. The player leaves the pointer on
    // "Quit" and closes the menu with Escape, which puts the pointer in the middle.
    ASSERT_TRUE(waitForMenu(display.display(), true)) << clientLog();
    ASSERT_TRUE(testsupport::waitUntil([&] { return tanksCreated() > 0; }, 30000)) << clientLog();
    const ScreenPoint quit = at("ingame.frame.quit");
    ASSERT_EQ(0, xdotool(display.display(), {"mousemove", std::to_string(quit.x), std::to_string(quit.y)}));
    // Nothing of the client tells that it saw the move: a frame or two of a slow machine.
    std::this_thread::sleep_for(testsupport::scaledDuration(std::chrono::milliseconds(300)));
    ASSERT_EQ(0, xdotool(display.display(), {"key", "Escape"}));
    ASSERT_TRUE(waitForMenu(display.display(), false)) << clientLog();
    const auto pointerInTheMiddle = [&display] {
        const ScreenPoint where = pointer(display.display());
        return where.x == kWidth / 2 && where.y == kHeight / 2;
    };
    ASSERT_TRUE(testsupport::waitUntil(pointerInTheMiddle, 10000));
    const size_t tanksBefore = tanksCreated();

    // Ready, and the other player too: the match starts and the menu opens by itself.
    ASSERT_EQ(0, xdotool(display.display(), {"key", "r"}));
    ASSERT_TRUE(watcher.sendCommand("/ready"));
    ASSERT_TRUE(waitForMenu(display.display(), true)) << clientLog();
    ASSERT_TRUE(pointerInTheMiddle());
    // It draws its pointer in the middle, where the pointer is, and not on "Quit".
    const ScreenPoint middle{kWidth / 2, kHeight / 2};
    Screenshot shot;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return shot.capture(display.display()) && arrowPixels(shot, middle) > 20; }, 10000))
        << "pointer drawn in the middle: " << arrowPixels(shot, middle) << " pixels, on Quit: "
        << arrowPixels(shot, quit);
    EXPECT_EQ(0, arrowPixels(shot, quit));

    // A double click without a move lands on the tank list under the pointer and takes a
    // tank; where the menu last saw the pointer it would have quit the program.
    ASSERT_EQ(0, xdotool(display.display(), {"click", "--repeat", "2", "--delay", "80", "1"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return tanksCreated() > tanksBefore; }, 30000)) << clientLog();
    EXPECT_TRUE(waitForMenu(display.display(), false)) << clientLog();
    EXPECT_TRUE(client.isRunning());
}
