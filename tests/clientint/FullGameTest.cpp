// A game as full as any game may be: the server fills it with computer players up to the
// limit both programs share, says how many it added, refuses whoever comes beyond it, and
// the real client keeps and shows every player with no error line.

#include "model/Game.h"
#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string>

using testsupport::GameStateLog;
using testsupport::TestClient;

namespace {

// Opens the console; the client logs at the trace level, which tells each turn of the console.
bool openConsole(testsupport::JoinedClient& game)
{
    return testsupport::openConsoleByKey(
        game.display.display(), [&game] { return game.clientLog(); },
        [&game](const std::string& line) { return testsupport::typeConsoleLine(game, line); },
        [&game] { return game.client && game.client->isRunning(); });
}

bool said(const GameStateLog& log, const std::string& command)
{
    return std::find(log.commands.begin(), log.commands.end(), command) != log.commands.end();
}

// The players that have had a tank so far.
size_t playersWithTanks(const GameStateLog& log)
{
    std::set<int> owners;
    for (const NETNewObject& tank : log.newTanks)
        owners.insert(tank.playerId);
    return owners.size();
}

} // namespace

TEST(FullGame, EveryPlayerOfAFullGameIsShownAndAJoinBeyondItIsRefused)
{
    const int limit = Game::kMaxPlayers;
    // The trace level tells each turn of the console.
    testsupport::JoinedClient game("viewer", "", true, {"--log_level=-1"}, 800, 600,
                                   {"--server_password=full-game-test"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    ASSERT_TRUE(testsupport::waitUntil([&] { return game.clientLog().find("Loaded map") != std::string::npos; }, 30000))
        << game.clientLog();

    // The watcher and the client are in; far more computer players are asked than fit.
    ASSERT_TRUE(game.watcher.sendCommand("/su full-game-test"));
    ASSERT_TRUE(game.watcher.sendCommand("/addai 5000"));
    const std::string reply = "consolemessage Added " + std::to_string(limit - 2) +
                              " computer players. A game holds at most " + std::to_string(limit) + " players.";
    ASSERT_TRUE(game.watcher.waitUntil([&](const GameStateLog& log) { return said(log, reply); }, 30000))
        << game.server.logText();
    ASSERT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return static_cast<int>(log.presentPlayers.size()) == limit; }, 30000));

    // One more is refused with the reason.
    const testsupport::IorAnswer answer = testsupport::requestIor("127.0.0.1", game.server.addressPort());
    ASSERT_TRUE(answer.ok);
    TestClient late;
    late.connect(answer.ior, "late");
    EXPECT_EQ(late.playerId(), -1);
    EXPECT_EQ(late.connectText(), "Server is full: a game holds at most " + std::to_string(limit) + " players.");
    EXPECT_EQ(testsupport::requestIor("127.0.0.1", game.server.addressPort()).playerCount, limit);

    // The computer players take their tanks; the client keeps every player and every tank.
    EXPECT_TRUE(game.watcher.waitUntil(
        [&](const GameStateLog& log) { return playersWithTanks(log) >= static_cast<size_t>(limit - 1); }, 60000))
        << "players with tanks: " << playersWithTanks(game.watcher.states());
    const std::string shown = "Console: Number of players: " + std::to_string(limit) + "\n";
    ASSERT_TRUE(openConsole(game)) << game.clientLog();
    ASSERT_TRUE(testsupport::typeConsoleLine(game, "players")) << game.clientLog();
    EXPECT_TRUE(testsupport::waitUntil([&] { return game.clientLog().find(shown) != std::string::npos; }, 30000))
        << game.clientLog();
    // The list follows its count line, one player a line.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Console: " + std::to_string(limit - 1) + " ") != std::string::npos; },
        5000))
        << "the last slot is listed";

    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit(30000));
    const std::string ended = game.clientLog();
    for (const char* fault : {"Invalid new player ID", "Error creating tank", "non-existing entity", "\nE "})
        EXPECT_EQ(ended.find(fault), std::string::npos) << fault << "\n" << ended;
}
