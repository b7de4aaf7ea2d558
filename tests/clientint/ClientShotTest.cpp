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
using testsupport::XvfbServer;

TEST(ClientShot, AShellThatHitsTheGroundExplodesOnTheClient)
{
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing());
    TestClient watcher;
    ASSERT_TRUE(testsupport::joinReadyWatcher(server, watcher));

    // The start-up script joins, takes the first tank and holds fire.
    testsupport::TempDir user;
    testsupport::writeJoiningScript(user.path(), server.addressPort(), "sleep 1000\nkey fire true\n");
    XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=800x600", "--player_name=gunner", "--log_level=1", "--auto_ingame_menu=false"},
                         {"APPDATA=" + user.path()});
    const std::string clientLog = user.path() + "/QTV/qtv.client.log";
    const auto clientLogText = [&clientLog] { return testsupport::readFile(clientLog); };
    // The gun follows the point under the pointer: the player points at the ground ahead and
    // to the side of his tank (the game centres the pointer when the tank arrives, so the
    // pointer is moved again while waiting). The shell's ground explosion is type 0 (a hit
    // on a tank would be type 1).
    const auto pointAtTheGround = [&display] {
        return testsupport::runProgram("/usr/bin/xdotool", {"mousemove", "250", "450"},
                                       {"DISPLAY=" + display.display()}, testsupport::sourceDir())
                   .exitStatus == 0;
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return pointAtTheGround() && clientLogText().find(": Explosion 0 at ") != std::string::npos; },
        40000))
        << clientLogText();
    EXPECT_TRUE(client.isRunning());
    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit());
}
