// The real client joined to the real server: it takes a tank and drives it, the server sees
// the tank move, the screen shows the world, a map change loads the next map, and a server that vanishes mid-game leaves the
// client running with its error line.

#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/Screenshot.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>

using testsupport::ClientProcess;
using testsupport::GameStateLog;
using testsupport::Screenshot;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

// The other player's tank as the watcher sees it: its first and its latest position.
struct TankTrack {
    bool seen = false;
    double firstX = 0.0;
    double firstY = 0.0;
    double lastX = 0.0;
    double lastY = 0.0;
    double distance() const { return std::hypot(lastX - firstX, lastY - firstY); }
};

TankTrack trackOfPlayer(const GameStateLog& log, int playerId)
{
    TankTrack track;
    for (const NETNewObject& tank : log.newTanks) {
        if (tank.playerId != playerId)
            continue;
        const auto points = log.tankHistory.find(tank.entityId);
        if (points == log.tankHistory.end() || points->second.empty())
            continue;
        track.seen = true;
        track.firstX = points->second.front().basePoint.posX;
        track.firstY = points->second.front().basePoint.posY;
        track.lastX = points->second.back().basePoint.posX;
        track.lastY = points->second.back().basePoint.posY;
    }
    return track;
}

std::string describe(const GameStateLog& log)
{
    std::string text = "players:";
    for (const auto& player : log.newPlayers) {
        const TankTrack track = trackOfPlayer(log, player.first);
        text += " " + std::to_string(player.first) + "=" + player.second + (track.seen ? " with a tank moved " +
                std::to_string(track.distance()) : " without a tank");
    }
    return text + "; tanks announced: " + std::to_string(log.newTanks.size()) + "\n";
}

} // namespace

TEST(ClientGame, JoinsTakesATankDrivesFollowsAMapChangeAndSurvivesTheServersEnd)
{
    // A second player watches; being ready, he lets the match start with the client, whose
    // start-up script joins the game, readies, takes a tank and holds "up".
    testsupport::JoinedClient game("driver", "sleep 1000\nkey up true\n");
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Loaded map Green Valley") != std::string::npos; }, 30000))
        << game.clientLog();

    // The server's view: the client's player gets a tank, and the tank moves on.
    ASSERT_TRUE(game.watcher.waitUntil(
        [](const GameStateLog& log) {
            for (const auto& player : log.newPlayers) {
                if (player.second != "driver")
                    continue;
                const TankTrack track = trackOfPlayer(log, player.first);
                return track.seen && track.distance() > 5.0;
            }
            return false;
        },
        30000))
        << describe(game.watcher.states()) << game.clientLog();

    // The screen shows the world: sky above, terrain below, nothing of the loading screen.
    Screenshot shot;
    ASSERT_TRUE(shot.capture(game.display.display()));
    const testsupport::Rgb sky = shot.average(400, 20, 5);
    EXPECT_GT(sky.b, sky.r + 40) << "a blue sky at the top";
    EXPECT_GT(shot.distinctColours(0, 400, 800, 200), 50) << "a textured terrain below";
    EXPECT_LT(shot.shareNear(0, 0, 800, 600, testsupport::Rgb{77, 77, 77}, 6), 0.5);

    // A map change: the server's "reconnect" makes the client load the next map over the same
    // connection.
    game.server.typeLine("/nextmap");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Loaded map Desert Canyon") != std::string::npos; }, 30000))
        << game.clientLog();
    EXPECT_EQ(1u, testsupport::occurrences(game.clientLog(), "Client was connected to server."));

    // The server vanishes: the client leaves the game with its error line and goes on.
    game.server.kill();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Connection to the server lost.") != std::string::npos; }, 20000))
        << game.clientLog();
    EXPECT_NE(game.clientLog().find("Connection problem."), std::string::npos);
    EXPECT_TRUE(game.client->isRunning());
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
    EXPECT_NE(game.clientLog().find("Application sucessfully ended."), std::string::npos);
}
