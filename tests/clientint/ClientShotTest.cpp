// The real client in a real game: its tank fires, and the shell that hits the ground starts
// the ground explosion of its type on the client.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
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
