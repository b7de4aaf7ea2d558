// The default key bindings drive the tank on the real server: held keys reach the client's
// window through the X server like a player's, and the server moves the tank.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>

using testsupport::ClientProcess;
using testsupport::GameStateLog;
using testsupport::ServerProcess;
using testsupport::TestClient;
using testsupport::XvfbServer;

namespace {

// The latest position of the named player's tank as the watcher sees it; false without one.
bool tankPosition(const GameStateLog& log, const std::string& name, double& x, double& y)
{
    for (const auto& player : log.newPlayers) {
        if (player.second != name)
            continue;
        for (const NETNewObject& tank : log.newTanks) {
            if (tank.playerId != player.first)
                continue;
            const auto points = log.tankHistory.find(tank.entityId);
            if (points == log.tankHistory.end() || points->second.empty())
                continue;
            x = points->second.back().basePoint.posX;
            y = points->second.back().basePoint.posY;
            return true;
        }
    }
    return false;
}

bool xdotool(const XvfbServer& display, const std::vector<std::string>& arguments)
{
    return testsupport::runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display.display()},
                                   testsupport::sourceDir())
               .exitStatus == 0;
}

} // namespace

TEST(KeyDrive, HeldMovementKeysOfTheDefaultBindingsDriveTheTank)
{
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    TestClient watcher;
    ASSERT_TRUE(testsupport::joinReadyWatcher(server, watcher));

    // The bindings every player gets, then the join.
    testsupport::TempDir user;
    testsupport::writeJoiningScript(user.path(), server.addressPort(), "", true);
    XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok());
    // The in-game menu would take the keys if it opened by itself before the tank arrives.
    ClientProcess client(display.display(),
                         {"--resolution=800x600", "--player_name=driver", "--auto_ingame_menu=false"},
                         {"APPDATA=" + user.path()});
    const auto clientLog = [&user] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return clientLog().find("Loaded map") != std::string::npos; }, 30000))
        << clientLog();
    EXPECT_EQ(std::string::npos, clientLog().find("Unknown key name")) << clientLog();
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(watcher.waitUntil([&](const GameStateLog& log) { return tankPosition(log, "driver", x, y); }, 30000));

    // Keyboard focus follows the pointer on a bare X server.
    ASSERT_TRUE(xdotool(display, {"mousemove", "400", "300"}));
    for (const char* key : {"w", "Up"}) {
        watcher.waitUntil([&](const GameStateLog& log) { return tankPosition(log, "driver", x, y); }, 1000);
        const double startX = x;
        const double startY = y;
        ASSERT_TRUE(xdotool(display, {"keydown", key}));
        EXPECT_TRUE(watcher.waitUntil(
            [&](const GameStateLog& log) {
                return tankPosition(log, "driver", x, y) && std::hypot(x - startX, y - startY) > 5.0;
            },
            20000))
            << key << " moved the tank " << std::hypot(x - startX, y - startY) << "\n"
            << clientLog();
        ASSERT_TRUE(xdotool(display, {"keyup", key}));
    }

    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit());
}
