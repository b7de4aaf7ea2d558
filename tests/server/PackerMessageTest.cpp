// The numbering of each client's states and the match information they carry.

#include "NetworkFixture.h"

#include "model/Player.h"
#include "server/GamePlaySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each test runs against the fixture's game, which starts without match rules, so a test that
// wants a match calls setupRules() first.
class PackerMessage : public nettest::PackingFixture {
protected:
    // The map parameters are written before setupMatchRules(), which builds the rules from them.
    // The returned reference belongs to the game.
    GamePlaySettings& setupRules(const std::string& victorySettings)
    {
        game.mapParams().game_type = "deathmatch";
        game.mapParams().victory_settings = victorySettings;
        game.setupMatchRules();
        return *game.getGamePlaySettings();
    }
};

TEST_F(PackerMessage, NumbersStartAtZeroAndEveryTwentiethCarriesTheConditions)
{
    setupRules("fraglimit 10 timelimit 5");
    const int player = addHuman("anna");
    // Running up to 40 takes in three states with conditions, 0, 20 and 40, so the repetition is
    // checked as well as the start.
    for (int number = 0; number <= 40; ++number) {
        const NETGameState state = pack(player);
        ASSERT_EQ(number, state.gameStateNumber);
        if (number % 20 != 0) {
            EXPECT_EQ(0u, state.conditionStatuses.length()) << number;
            continue;
        }
        ASSERT_EQ(2u, state.conditionStatuses.length()) << number;
        EXPECT_STREQ("fraglimit", state.conditionStatuses[0].conditionName.in());
        EXPECT_EQ(10, state.conditionStatuses[0].limit);
        EXPECT_STREQ("timelimit", state.conditionStatuses[1].conditionName.in());
        // The limit is written in minutes but sent in milliseconds: 5 becomes 300000.
        EXPECT_EQ(5 * 60 * 1000, state.conditionStatuses[1].limit);
    }
    // Another client counts on its own.
    EXPECT_EQ(0, pack(addHuman("bert")).gameStateNumber);
}

TEST_F(PackerMessage, WithoutMatchRulesThereIsNoStateAndNoCondition)
{
    const int player = addHuman("anna");
    const NETGameState state = pack(player);
    // -1 stands for "nothing to tell", here because no rules exist.
    EXPECT_EQ(-1, state.stateOfGame);
    EXPECT_EQ(0u, state.conditionStatuses.length());
}

TEST_F(PackerMessage, TellsTheMatchStateOnlyWhenItChangedForThatClient)
{
    GamePlaySettings& rules = setupRules("fraglimit 10");
    const int player = addHuman("anna");
    // Waiting is what a client assumes before it hears anything.
    EXPECT_EQ(-1, pack(player).stateOfGame);

    // A ready player and one tick start the match.
    game.getPlayer(player)->ready = true;
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    EXPECT_EQ(1, pack(player).stateOfGame);
    // The state has not changed since this client's last one, so it is not repeated.
    EXPECT_EQ(-1, pack(player).stateOfGame);

    // What anna was told does not count for a newcomer, who still hears of the running match.
    const int late = addHuman("late");
    EXPECT_EQ(1, pack(late).stateOfGame);
}
