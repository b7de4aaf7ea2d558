// What one game leaves behind must not reach the next: the server's pause, its queued
// changes, the mouse held for aiming; and what the player types must not leave a password in
// the log.

#include "client/app/Console.h"
#include "client/app/GameClient.h"
#include "client/app/MouseMotion.h"
#include "foundation/GameClock.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(JoinReset, APauseOrderedByOneServerEndsWithTheNextJoin)
{
    testsupport::WorkingDirectory directory(QTV_FIXTURE_DIR "/entities");
    GameClient game;
    // The clock stands only in a game: the pause is seen while the next map runs.
    gGameClock.setInGame(true);
    gGameClock.setPause(true);
    ASSERT_TRUE(gGameClock.isPaused());
    game.init();
    EXPECT_FALSE(gGameClock.isPaused());
    gGameClock.setInGame(false);
    game.shutdown();
}

TEST(SecretMask, PasswordsInTypedLinesBecomeStars)
{
    struct Case {
        const char* typed;
        const char* logged;
    };
    const Case cases[] = {
        {"/wannabeadmin hunter2", "/wannabeadmin *****"},
        {"  /su   hunter2 more", "  /su *****"},
        {"setvar server_password hunter2", "setvar server_password *****"},
        {"setvar other_password x y", "setvar other_password *****"},
        {"alias op /wannabeadmin hunter2", "alias op /wannabeadmin *****"},
        {"bind p 1 1 /su hunter2", "bind p 1 1 /su *****"},
        // Nothing to hide: kept as typed.
        {"/wannabeadmin", "/wannabeadmin"},
        {"setvar server_password", "setvar server_password"},
        {"setvar player_name hunter2", "setvar player_name hunter2"},
        {"/chat my /su is hunter2", "/chat my /su *****"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.logged, maskSecrets(c.typed)) << c.typed;
}
