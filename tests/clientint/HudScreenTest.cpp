// The HUD in a real game: after joining and taking a tank the status icons and the crosshair
// stand where the HUD configuration puts them, and a chat line from another player shows.

#include "support/ClientProcess.h"
#include "support/Screenshot.h"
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
using testsupport::Rgb;
using testsupport::Screenshot;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

// Values of data/guiconf.xml for an 800x600 window (y from the top of the screenshot).
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kLivesX = kWidth - 265; // lives_wx
constexpr int kLivesY = kHeight - 58; // lives_y
const Rgb kLivesCross{228, 60, 52};   // the red cross of hud_lives.png
const Rgb kGunsight{120, 255, 120};   // hud_gunsight.png
// The message block: messages_left 20, messages_top 56, six lines of a 14-point font.
constexpr int kMessagesX = 20;
constexpr int kMessagesY = 56;

bool tankOfPlayerSeen(const testsupport::GameStateLog& log, const std::string& name)
{
    for (const auto& player : log.newPlayers) {
        if (player.second != name)
            continue;
        for (const NETNewObject& tank : log.newTanks) {
            if (tank.playerId == player.first)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(HudScreen, StatusIconsCrosshairAndAChatLineShow)
{
    testsupport::JoinedClient game("gunner", "", false, {"--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Loaded map Green Valley") != std::string::npos; }, 30000))
        << game.clientLog();
    ASSERT_TRUE(game.watcher.waitUntil(
        [](const testsupport::GameStateLog& log) { return tankOfPlayerSeen(log, "gunner"); }, 30000))
        << game.clientLog();

    // The crosshair follows the pointer. The game centres the pointer when our tank arrives,
    // which may be after the watcher saw it: the pointer is moved again until the crosshair shows.
    const auto movePointer = [&game] {
        const testsupport::ProgramResult moved = testsupport::runProgram(
            "/usr/bin/xdotool", {"mousemove", "500", "250"}, {"DISPLAY=" + game.display.display()},
            testsupport::sourceDir());
        return moved.exitStatus == 0;
    };
    ASSERT_TRUE(movePointer());

    // The tank's values arrive with the states after the tank: wait for the icons.
    Screenshot shot;
    const bool hudShown = testsupport::waitUntil(
        [&] {
            return movePointer() && shot.capture(game.display.display()) &&
                   shot.shareNear(kLivesX - 24, kLivesY - 24, 48, 48, kLivesCross, 30) > 0.05 &&
                   shot.shareNear(500 - 32, 250 - 32, 64, 64, kGunsight, 40) > 0.02;
        },
        20000);
    EXPECT_TRUE(hudShown) << "lives icon share "
                          << shot.shareNear(kLivesX - 24, kLivesY - 24, 48, 48, kLivesCross, 30) << ", crosshair share "
                          << shot.shareNear(500 - 32, 250 - 32, 64, 64, kGunsight, 40) << "\n"
                          << game.clientLog();
    EXPECT_LT(shot.shareNear(400 - 32, 300 - 32, 64, 64, kGunsight, 40), 0.01) << "no crosshair off the pointer";

    // A chat line from the other player: light text appears in the message block (the line's
    // glyphs cover a few hundred pixels of the block).
    const auto whiteInMessages = [&shot] {
        return shot.shareNear(kMessagesX, kMessagesY, 300, 6 * 20, Rgb{242, 242, 217}, 30);
    };
    ASSERT_TRUE(shot.capture(game.display.display()));
    const double before = whiteInMessages();
    ASSERT_TRUE(game.watcher.sendCommand("/chat hello from the watcher"));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return shot.capture(game.display.display()) && whiteInMessages() > before + 0.002; }, 15000))
        << "white share before " << before << ", after " << whiteInMessages() << "\n" << game.clientLog();

    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}
