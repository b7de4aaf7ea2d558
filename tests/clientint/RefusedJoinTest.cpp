// A server that refuses a join says why, and the player reads it on the client's error line,
// in his own language: a server full of computer players refuses a real client.

#include "model/Game.h"
#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using testsupport::ClientProcess;
using testsupport::ServerProcess;
using testsupport::TempDir;

// Starts one server, fills it to Game::kMaxPlayers with computer players, then runs one client per
// language against it, one after the other. Each client gets a fresh directory as APPDATA, so the
// log searched there holds nothing from the client before it. The limit comes from the same
// constant in the command, the awaited log line and the expected messages.
TEST(RefusedJoin, AFullServersReasonFollowsTheFailureInThePlayersLanguage)
{
    const std::string limit = std::to_string(Game::kMaxPlayers);
    ServerProcess server(testsupport::freePortPair(), {"--game_init_commands=/addai " + limit});
    ASSERT_TRUE(server.waitUntilServing()) << server.logText();
    // Until the last computer player is in, a client could still find a free place and join
    // instead of being refused.
    ASSERT_TRUE(server.waitForLog("Added " + limit + " computer players.", 30000)) << server.logText();

    struct Language {
        const char* file;
        std::string shown;
    };
    const Language languages[] = {
        {"en.xml", "Connection to the server failed. Server is full: a game holds at most " + limit + " players."},
        {"de.xml", "Verbindung zum Server fehlgeschlagen. Der Server ist voll: Ein Spiel hat höchstens " + limit +
                       " Spieler."},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.file);
        TempDir user;
        testsupport::writeJoiningScript(user.path(), server.addressPort(), "");
        ClientProcess client(testsupport::kOwnDisplay,
                             {"--resolution=800x600", std::string("--translation_file=") + language.file},
                             {"APPDATA=" + user.path()});
        const auto log = [&] { return testsupport::readFile(user.path() + "/QTV/qtv.client.log"); };
        // The closing newline makes the match reach the end of the line, so text added after the
        // reason fails too.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return log().find("Console error message: " + language.shown + "\n") != std::string::npos; },
            60000))
            << log();
        // By default SIGTERM kills a process; sent before the client handles it, the exit status
        // would not be 0.
        ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
        client.signal(SIGTERM);
        EXPECT_EQ(0, client.waitForExit(10000)) << log();
    }
}
