// The real client in a real game: its tank fires, and the shell that hits the ground starts
// the ground explosion of its type on the client; the aim of a tank that has just arrived is
// the crosshair's.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <string>
#include <filesystem>

using testsupport::ClientProcess;
using testsupport::ServerProcess;
using testsupport::TestClient;

TEST(ClientShot, AShellThatHitsTheGroundExplodesOnTheClient)
{
    // The start-up script joins, takes the first tank and holds fire.
    testsupport::JoinedClient game("gunner", "sleep 1000\nkey fire true\n", false,
                                   {"--log_level=1", "--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    // The gun follows the point under the pointer: the player points at the ground ahead and
    // to the side of his tank (the game centres the pointer when the tank arrives, so the
    // pointer is moved again while waiting). The shell's ground explosion is type 0 (a hit
    // on a tank would be type 1).
    const auto pointAtTheGround = [&game] {
        return testsupport::runProgram("/usr/bin/xdotool", {"mousemove", "250", "450"},
                                       {"DISPLAY=" + game.display.display()}, testsupport::sourceDir())
                   .exitStatus == 0;
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return pointAtTheGround() && game.clientLog().find(": Explosion 0 at ") != std::string::npos; },
        40000))
        << game.clientLog();
    EXPECT_TRUE(game.client->isRunning());
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}

namespace {

struct ServerAim {
    float yaw = 0.0f;
    float gunPitch = 0.0f;
};

// Follows the aim the server holds for the named player's tank, as the tank's points tell it:
// a resting tank sends a point only when something of it changed, so an aim is steady once
// the server has sent a second's states (100) without a point of the tank.
class AimWatch {
public:
    // The aim is steady once a hundred game states, times the suite's scale, brought no new
    // point of it: an instrumented client on a busy machine can take that long to take a move
    // of the pointer and send the aim it gives.
    static int steadyStates() { return static_cast<int>(100 * testsupport::timeScale()); }

    explicit AimWatch(std::string name) : mName(std::move(name)) {}

    // Takes the log; true and the aim once it is steady.
    bool steady(const testsupport::GameStateLog& log, ServerAim& aim)
    {
        int tankId = -1;
        for (const NETNewObject& tank : log.newTanks) {
            const auto player = log.newPlayers.find(tank.playerId);
            if (player != log.newPlayers.end() && player->second == mName)
                tankId = tank.entityId;
        }
        const auto points = log.tankHistory.find(tankId);
        if (points == log.tankHistory.end() || points->second.empty())
            return false;
        if (points->second.size() != mPoints) {
            mPoints = points->second.size();
            mSinceState = log.lastNumber();
            return false;
        }
        // The tank starts with the aim of its spawn: the client has not aimed yet.
        const NETTankHistoryPoint& spawn = points->second.front();
        const NETTankHistoryPoint& last = points->second.back();
        if (last.turretYaw == spawn.turretYaw && last.gunPitch == spawn.gunPitch)
            return false;
        if (log.lastNumber() - mSinceState < steadyStates())
            return false;
        aim = ServerAim{points->second.back().turretYaw, points->second.back().gunPitch};
        return true;
    }

    // Steady again only after a new point or as many more states.
    void restart(const testsupport::GameStateLog& log) { mSinceState = log.lastNumber(); }

private:
    const std::string mName;
    size_t mPoints = 0;
    int mSinceState = 0;
};

bool movePointer(const testsupport::JoinedClient& game, int x, int y)
{
    return testsupport::runProgram("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y)},
                                   {"DISPLAY=" + game.display.display()}, testsupport::sourceDir())
               .exitStatus == 0;
}

} // namespace

// The pointer is centred when the tank arrives and the crosshair drawn there: the aim the
// server gets, without a move of the mouse, is the crosshair's, the same as after the pointer
// has been moved away and back to the centre.
TEST(ClientShot, WithoutAMoveOfTheMouseTheFirstAimAfterTheTankArrivesIsTheCrosshairs)
{
    // Joined as a spectator (the free camera takes the mouse), the tank comes a second later.
    testsupport::JoinedClient game("aimer", "", false, {"--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    AimWatch watch("aimer");
    ServerAim first;
    ASSERT_TRUE(game.watcher.waitUntil([&](const testsupport::GameStateLog& log) { return watch.steady(log, first); },
                                       60000))
        << game.clientLog();
    ASSERT_TRUE(movePointer(game, 440, 340));
    ASSERT_TRUE(movePointer(game, 400, 300));
    watch.restart(game.watcher.states());
    ServerAim again;
    ASSERT_TRUE(game.watcher.waitUntil([&](const testsupport::GameStateLog& log) { return watch.steady(log, again); },
                                       30000))
        << game.clientLog();
    EXPECT_NEAR(first.yaw, again.yaw, 0.5);
    EXPECT_NEAR(first.gunPitch, again.gunPitch, 0.5);
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}
