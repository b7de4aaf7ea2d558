// What the client lets a server do through the commands inside a game state, and which map
// names from a server it agrees to load.

#include "client/app/CommanderClient.h"
#include "client/app/GameClient.h"
#include "foundation/GameClock.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include "../model/LogCapture.h"

#include <gtest/gtest.h>

TEST(ClientCommandsFromServer, OnlyTheGamesOwnCommandsRunAndEverythingElseIsRefused)
{
    CommanderClient commander;
    const char* const refused[] = {
        "quit",
        "setvar player_name evil",
        "exec defaultkeybind.txt",
        "bind +space quit",
        "connect 10.0.0.1",
        "/say from the server",
        "alias reconnect quit",
        "key fire true",
        "sleep 60000",
        "Reconnect",
        "",
    };
    for (const char* line : refused) {
        // A new capture for each line keeps the counts apart, so each refusal must log exactly
        // once by itself.
        LogCapture log;
        // The origin argument marks the line as the server's. The list mixes local commands, a
        // leading slash, a capitalised name and the empty line, and each must be refused.
        commander.execute(line, kServerCommandOrigin);
        EXPECT_EQ(1, log.countContaining("Refusing command from the server")) << "'" << line << "'";
    }

    // The pause is one of the server's own commands.
    gGameClock.setInGame(true);
    commander.execute("pause 1", kServerCommandOrigin);
    EXPECT_TRUE(gGameClock.isPaused());
    commander.execute("pause 0", kServerCommandOrigin);
    EXPECT_FALSE(gGameClock.isPaused());
    // The clock is global, so the flag is put back for the tests that follow.
    gGameClock.setInGame(false);
}

TEST(ClientMapNames, OnlyPlainRelativeNamesOfMapsThatExistHereAreLoaded)
{
    // The accepted names must belong to map files that exist, so the test runs from the source
    // folder.
    testsupport::WorkingDirectory directory(testsupport::sourceDir());
    struct Case {
        const char* name;
        bool accepted;
    };
    // Several refused names differ little from an accepted one, which shows what the refusal hangs
    // on: "maps/../maps/green_valley.xml" leads to the same file as "maps/green_valley.xml" but
    // fails for its "..", and a trailing newline or a backslash is enough to fail as well.
    const Case cases[] = {
        {"green_valley.xml", true},
        {"maps/green_valley.xml", true},
        {"", false},
        {"no_such_map.xml", false},
        {"../data/maps/green_valley.xml", false},
        {"maps/../maps/green_valley.xml", false},
        {"/etc/passwd", false},
        {"..", false},
        {"maps\\green_valley.xml", false},
        {"green_valley.xml\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, isAcceptableMapName(c.name)) << "'" << c.name << "'";
}

TEST(ClientGameInit, CommandsMeantForOneGameAreNotKeptForTheNext)
{
    // Set before init(), which has to use the value up: if it stayed in the settings, the next
    // game would get the same command again.
    gSettings.set("game_init_commands", "/su secret");
    GameClient game;
    game.init();
    EXPECT_EQ("", gSettings.getString("game_init_commands"));
    game.shutdown();
}
