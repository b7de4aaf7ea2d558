// An X server that goes away under the running client, in its main menu and in a game (the
// network, sound and GUI alive): the client ends with its reason in the log and status 1,
// never by a signal such as the abort of a freed block freed twice on the way out.

#include "support/ClientProcess.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testsupport::ClientProcess;
using testsupport::XvfbServer;

namespace {

const char* const kLostLine = "The connection to the X server was lost.";

// The log is read once the client has ended.
void expectEndedWithTheReason(ClientProcess& client, const std::function<std::string()>& log)
{
    EXPECT_EQ(1, client.waitForExit()) << "status 1, not a signal\n" << log();
    EXPECT_NE(log().find(kLostLine), std::string::npos) << log();
}

} // namespace

TEST(LostDisplay, InTheMainMenuTheClientEndsWithTheReason)
{
    const int kWidth = 640;
    const int kHeight = 480;
    XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    ClientProcess client(display.display(), {"--resolution=640x480"});
    const testsupport::MenuBackground background(kWidth, kHeight);
    ASSERT_TRUE(background.ok());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            testsupport::Screenshot shot;
            return shot.capture(display.display()) && testsupport::mainMenuShown(shot, background, kWidth, kHeight);
        },
        60000))
        << client.logText();
    display.kill();
    expectEndedWithTheReason(client, [&] { return client.logText(); });
}

TEST(LostDisplay, InAGameTheClientEndsWithTheReason)
{
    testsupport::JoinedClient game("unplugged", "");
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Loaded map Green Valley") != std::string::npos; }, 60000))
        << game.clientLog();
    // States keep coming from the server on the ORB's threads while the window goes.
    ASSERT_TRUE(game.watcher.waitForNextState(10000));
    game.display.kill();
    expectEndedWithTheReason(*game.client, [&] { return game.clientLog(); });
}
