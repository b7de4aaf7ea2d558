// The default key bindings drive the tank on the real server: held keys reach the client's
// window through the X server like a player's, and the server moves the tank.

#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::ClientProcess;
using testsupport::GameStateLog;
using testsupport::tankPosition;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

bool xdotool(const XvfbServer& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display.display()},
                                   testsupport::sourceDir())
               .exitStatus == 0;
}

// The tank's position on the watcher's view, once it stayed within a few centimetres for a
// second: it no longer drives.
bool waitUntilStill(testsupport::JoinedClient& game, const std::string& name, int timeoutMilliseconds)
{
    double x = 0.0;
    double y = 0.0;
    return testsupport::waitUntil(
        [&] {
            if (!testsupport::waitUntil(
                    [&] { return tankPosition(game.watcher.states(), name, x, y); }, 2000))
                return false;
            const double startX = x;
            const double startY = y;
            testsupport::waitUntil([] { return false; }, 1000);
            return tankPosition(game.watcher.states(), name, x, y) && std::hypot(x - startX, y - startY) < 0.05;
        },
        timeoutMilliseconds);
}

bool waitUntilMoved(testsupport::JoinedClient& game, const std::string& name, double distance, int timeoutMilliseconds)
{
    double x = 0.0;
    double y = 0.0;
    if (!game.watcher.waitUntil([&](const GameStateLog& log) { return tankPosition(log, name, x, y); }, 2000))
        return false;
    const double startX = x;
    const double startY = y;
    return game.watcher.waitUntil(
        [&](const GameStateLog& log) {
            return tankPosition(log, name, x, y) && std::hypot(x - startX, y - startY) > distance;
        },
        timeoutMilliseconds);
}

// The client's trace of the keys: each key as it came from the window, what took it, and what
// the console made of it; the last 60 of those messages, for a wait that ran out (the log's own
// end is mostly the drawing's chatter, and trace messages share lines).
std::string keyTrace(const std::string& log)
{
    std::vector<size_t> starts;
    for (const char* mark : {"Key ", "Know keysym", "Console is", "Processing new key", "Processing command"}) {
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
    std::string trace;
    for (size_t index = starts.size() > 60 ? starts.size() - 60 : 0; index < starts.size(); ++index) {
        const size_t end = index + 1 < starts.size() ? starts[index + 1] : log.size();
        std::string message = log.substr(starts[index], std::min<size_t>(end - starts[index], 100));
        std::replace(message.begin(), message.end(), '\n', ' ');
        trace += "  " + message + "\n";
    }
    return trace;
}

} // namespace

// A key's release goes to whoever took its press, once. W pressed into the console and let
// go after it closed must not leave the console holding W: later, W held in the game and let
// go while the chat line is open stops the tank.
TEST(KeyDrive, AKeyLetGoWhileTheChatIsOpenStopsTheTankAfterTheConsoleHeldIt)
{
    testsupport::JoinedClient game("typist", "", true, {"--auto_ingame_menu=false", "--log_level=-1"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return tankPosition(log, "typist", x, y); }, 60000))
        << game.clientLog();
    ASSERT_TRUE(xdotool(game.display, {"mousemove", "400", "300"}));

    // Each step waits for the client to have taken the one before: keys polled in one turn
    // would reach the game before the console that the first of them opens.
    const auto seen = [&game](const std::string& text, size_t times) {
        if (testsupport::waitUntil(
                [&] { return testsupport::occurrences(game.clientLog(), text) >= times; },
                20000))
            return true;
        std::fprintf(stderr, "\"%s\" not seen %zu times in the client's log; its keys:\n%s", text.c_str(), times,
                     keyTrace(game.clientLog()).c_str());
        return false;
    };
    // W typed into the open console, the console closed, W let go in the game.
    ASSERT_TRUE(xdotool(game.display, {"key", "grave"}));
    ASSERT_TRUE(seen("Console is 1", 1));
    ASSERT_TRUE(xdotool(game.display, {"keydown", "w"}));
    ASSERT_TRUE(seen("Processing new key 119", 1));
    ASSERT_TRUE(xdotool(game.display, {"key", "grave"}));
    ASSERT_TRUE(seen("Console is 0", 1));
    ASSERT_TRUE(xdotool(game.display, {"keyup", "w"}));
    ASSERT_TRUE(waitUntilStill(game, "typist", 20000));
    EXPECT_EQ(std::string::npos, game.clientLog().find("Sended 2=1")) << "W typed into the console drove the tank";

    // W held in the game drives; the chat opens; W let go there stops the tank.
    ASSERT_TRUE(xdotool(game.display, {"keydown", "w"}));
    ASSERT_TRUE(waitUntilMoved(game, "typist", 3.0, 20000));
    ASSERT_TRUE(xdotool(game.display, {"key", "t"}));
    ASSERT_TRUE(seen("Processing command activatechat", 1));
    ASSERT_TRUE(xdotool(game.display, {"keyup", "w"}));
    EXPECT_TRUE(seen("Sended 2=0", 1)) << "no stop was sent";
    EXPECT_TRUE(waitUntilStill(game, "typist", 30000)) << "the tank drives on";

    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}

TEST(KeyDrive, HeldMovementKeysOfTheDefaultBindingsDriveTheTank)
{
    // The bindings every player gets, then the join.
    // The in-game menu would take the keys if it opened by itself before the tank arrives.
    testsupport::JoinedClient game("driver", "", true, {"--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return game.clientLog().find("Loaded map") != std::string::npos; }, 30000))
        << game.clientLog();
    EXPECT_EQ(std::string::npos, game.clientLog().find("Unknown key name")) << game.clientLog();
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return tankPosition(log, "driver", x, y); }, 30000));

    // Keyboard focus follows the pointer on a bare X game.server.
    ASSERT_TRUE(xdotool(game.display, {"mousemove", "400", "300"}));
    for (const char* key : {"w", "Up"}) {
        game.watcher.waitUntil([&](const GameStateLog& log) { return tankPosition(log, "driver", x, y); }, 1000);
        const double startX = x;
        const double startY = y;
        ASSERT_TRUE(xdotool(game.display, {"keydown", key}));
        EXPECT_TRUE(game.watcher.waitUntil(
            [&](const GameStateLog& log) {
                return tankPosition(log, "driver", x, y) && std::hypot(x - startX, y - startY) > 5.0;
            },
            20000))
            << key << " moved the tank " << std::hypot(x - startX, y - startY) << "\n"
            << game.clientLog();
        ASSERT_TRUE(xdotool(game.display, {"keyup", key}));
    }

    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}
