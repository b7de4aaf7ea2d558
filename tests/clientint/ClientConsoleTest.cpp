// The player's console in a real game: it opens with its key, a typed line starting with "/"
// reaches the server, and once it is closed again a key of the default bindings drives the tank.

#include "support/ClientProcess.h"
#include "support/Screenshot.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>

using testsupport::ClientProcess;
using testsupport::GameStateLog;
using testsupport::tankPosition;
using testsupport::Screenshot;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

bool chatSeen(const GameStateLog& log, const std::string& line)
{
    for (const std::string& command : log.commands) {
        if (command == line)
            return true;
    }
    return false;
}

testsupport::ProgramResult xdotool(const XvfbServer& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display.display()},
                                   testsupport::sourceDir());
}

// Brightness of the upper middle of the screen, where the open console's dark box lies.
int brightnessUnderTheConsole(Screenshot& shot, const XvfbServer& display)
{
    if (!shot.capture(display.display()))
        return -1;
    const testsupport::Rgb colour = shot.average(400, 120, 20);
    return colour.r + colour.g + colour.b;
}

} // namespace

TEST(ClientConsole, OpensWithItsKeySendsATypedChatLineAndABoundKeyThenDrivesTheTank)
{
    // The bindings every player gets, then the join.
    // The tank is taken by the script: the menu that opens for a player without one stays shut.
    testsupport::JoinedClient game("typist", "", true, {"--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Loaded map Green Valley") != std::string::npos; }, 30000))
        << game.clientLog();
    double startX = 0.0;
    double startY = 0.0;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return tankPosition(log, "typist", startX, startY); }, 30000))
        << game.clientLog();
    // Keys go to the window under the pointer.
    ASSERT_EQ(0, xdotool(game.display, {"mousemove", "400", "300"}).exitStatus);

    // The console's key: the dark box slides down over the sky.
    Screenshot shot;
    const int closed = brightnessUnderTheConsole(shot, game.display);
    ASSERT_GT(closed, 0);
    ASSERT_EQ(0, xdotool(game.display, {"key", "grave"}).exitStatus);
    int open = closed;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            open = brightnessUnderTheConsole(shot, game.display);
            return open >= 0 && open < closed / 2;
        },
        10000))
        << "brightness closed " << closed << ", open " << open;

    // A typed line that starts with "/" goes to the server, which hands the chat to everyone.
    ASSERT_EQ(0, xdotool(game.display, {"type", "--delay", "30", "/chat hello"}).exitStatus);
    ASSERT_EQ(0, xdotool(game.display, {"key", "Return"}).exitStatus);
    EXPECT_TRUE(game.watcher.waitUntil(
        [](const GameStateLog& log) { return chatSeen(log, "chatmessage #typist: hello"); }, 15000))
        << game.clientLog();
    EXPECT_NE(game.clientLog().find("Console: /chat hello"), std::string::npos);

    // What was typed into the open console drove nothing; closed again, "w" drives.
    double x = startX;
    double y = startY;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return tankPosition(log, "typist", x, y); }, 5000));
    EXPECT_LT(std::hypot(x - startX, y - startY), 1.0) << "the tank stood while the console was open";
    ASSERT_EQ(0, xdotool(game.display, {"key", "grave"}).exitStatus);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return brightnessUnderTheConsole(shot, game.display) > closed * 3 / 4; }, 10000));
    ASSERT_EQ(0, xdotool(game.display, {"keydown", "w"}).exitStatus);
    const bool drove = game.watcher.waitUntil(
        [&](const GameStateLog& log) {
            return tankPosition(log, "typist", x, y) && std::hypot(x - startX, y - startY) > 5.0;
        },
        20000);
    xdotool(game.display, {"keyup", "w"});
    EXPECT_TRUE(drove) << "moved " << std::hypot(x - startX, y - startY) << "\n" << game.clientLog();

    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}
