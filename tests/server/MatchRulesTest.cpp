/*
 * Drives the rules of a match tick by tick and checks when it starts, ends, restarts and leads to
 * a map change. The usual path is to add players, set up the rules, mark everyone ready and tick:
 * waiting turns into a running match, a condition that is met turns it into chat time, and the end
 * of the chat asks for a new map. Other tests use the frag limit, the time limit and the
 * deathmatch scoring directly, without that path. The settings and the game clock are global, so
 * tests set what they rely on.
 */
#include "ServerGameFixture.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/GamePlaySettings.h"
#include "server/GameType.h"
#include "server/MapEndCondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using MatchRules = ServerGameFixture;

// Marks only the players who have joined by now, so call it after adding them. The start of a
// match clears the flags again.
void makeEveryoneReady(GameServer& game)
{
    for (Player* player : game.getPlayers())
        player->ready = true;
}

// The names come in the order in which the rules hold the conditions, which several tests compare.
std::vector<std::string> conditionNames(GamePlaySettings& rules)
{
    std::vector<std::string> names;
    for (const ConditionStatus& status : rules.getConditionStatus())
        names.push_back(status.name);
    return names;
}

} // namespace

TEST_F(MatchRules, TheMatchStartsWhenEveryPlayerIsReadyAndAHumanIsAmongThem)
{
    struct Case {
        const char* what;
        int humans;
        int computers;
        bool allReady;
        int expectedState;
    };
    // With nobody there, "everyone is ready" holds trivially, and the same goes for ready computer
    // players. Both cases must still wait, because no human is among them.
    const Case cases[] = {
        {"nobody at all", 0, 0, true, GamePlaySettings::kWaitingForPlayers},
        {"computer players only", 0, 2, true, GamePlaySettings::kWaitingForPlayers},
        {"a human not ready yet", 1, 1, false, GamePlaySettings::kWaitingForPlayers},
        {"a human and a computer, all ready", 1, 1, true, GamePlaySettings::kMatchRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The game is shared by all cases, so the players of the case before have to go first.
        game.removeAllPlayers();
        for (int i = 0; i < c.humans; ++i)
            addHuman();
        for (int i = 0; i < c.computers; ++i)
            addComputer();
        GamePlaySettings& rules = setupRules();
        if (c.allReady)
            makeEveryoneReady(game);
        rules.tick();
        EXPECT_EQ(c.expectedState, rules.getState());
    }
}

TEST_F(MatchRules, AStartingMatchClearsScoresAndReadyFlagsAndEmptiesTheWorld)
{
    const int id = addHuman();
    Player& player = *game.getPlayer(id);
    Tank& tank = createTank(id);
    GamePlaySettings& rules = setupRules();
    // The values differ from zero so that clearing them can be seen.
    player.kills = 3;
    player.deaths = 2;
    player.score = 1;
    player.ready = true;

    rules.tick();

    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    EXPECT_EQ(0, player.kills);
    EXPECT_EQ(0, player.deaths);
    EXPECT_EQ(0, player.score);
    EXPECT_FALSE(player.ready);
    EXPECT_TRUE(tank.isDestroyed()) << "the next simulation step removes every entity";
}

TEST_F(MatchRules, AFragLimitEndsTheMatchAndTheChatTimeEndsInAMapChange)
{
    // With no chat time at all, the chat is over by the next tick and the test need not wait.
    gSettings.set("chattime", "0");
    gGameClock.setInGame(true);
    const int first = addHuman("first");
    const int second = addHuman("second");
    GamePlaySettings& rules = setupRules("fraglimit 3");
    makeEveryoneReady(game);
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());

    game.getPlayer(first)->kills = 2;
    rules.tick();
    EXPECT_EQ(GamePlaySettings::kMatchRunning, rules.getState());

    game.getPlayer(second)->kills = 3;
    rules.tick();
    EXPECT_EQ(GamePlaySettings::kChatTime, rules.getState());
    EXPECT_TRUE(gGameClock.isPaused()) << "the world stands still while the players talk";
    // Even a chat time of 0 does not change the map in the tick that ends the match; that takes
    // one more tick.
    EXPECT_EQ(0, services.mapChanges);

    // The chat time runs on although the clock is paused.
    rules.tick();
    EXPECT_EQ(1, services.mapChanges);
    EXPECT_FALSE(gGameClock.isPaused());
    rules.tick();
    EXPECT_EQ(1, services.mapChanges) << "the map changes once";
}

TEST_F(MatchRules, TheChatTimeLastsAsLongAsTheSetting)
{
    // A chat time too long for the milliseconds of an int must not wrap into one that has
    // passed already.
    for (const char* chatTime : {"60", "1e12"}) {
        SCOPED_TRACE(chatTime);
        gSettings.set("chattime", chatTime);
        gGameClock.setInGame(true);
        // The round before ends with the clock paused, so the pause has to be lifted before a new
        // match is started.
        gGameClock.setPause(false);
        addHuman();
        GamePlaySettings& rules = setupRules("fraglimit 1");
        makeEveryoneReady(game);
        rules.tick();
        // Set only after the tick that starts the match, since the start clears the scores and
        // would wipe it out.
        game.getPlayers().front()->kills = 1;
        rules.tick();
        ASSERT_EQ(GamePlaySettings::kChatTime, rules.getState());
        for (int i = 0; i < 5; ++i)
            rules.tick();
        EXPECT_EQ(0, services.mapChanges);
        EXPECT_TRUE(gGameClock.isPaused());
    }
}

TEST_F(MatchRules, ThePlayerFirstInListOrderToReachTheFragLimitShowsAsCurrent)
{
    addHuman("a");
    addHuman("b");
    addHuman("c");
    const std::vector<Player*>& players = game.getPlayers();
    players[0]->kills = 2;
    players[1]->kills = 5;
    players[2]->kills = 7;

    // With a limit of 4 the walk passes the player with 2, stops at the one with 5 and does not
    // get to the one with 7.
    FragLimit limit(game, 4);
    EXPECT_TRUE(limit.isMet());
    EXPECT_EQ(5, limit.getCurrent()) << "the walk stops at the first player to reach the limit";
    limit.reset();
    EXPECT_EQ(0, limit.getCurrent());

    // A limit of 0 means no limit, although all three players have kills.
    FragLimit none(game, 0);
    EXPECT_FALSE(none.isMet());
}

TEST_F(MatchRules, ATimeLimitStartsWithTheMatchAndMovesOnByEachPause)
{
    // Hand-driven ticks, from the start of the count and from just before its wrap, where a
    // minute's limit falls after the wrap.
    for (const int32_t start : {5000, kTickWrap - 10000}) {
        SCOPED_TRACE(start);
        int32_t tick = start;
        // The sum is made in 64 bits and only then wrapped, so it cannot overflow. From 10000
        // before the wrap, 160000 ms later is tick 150000.
        const auto after = [&start](int64_t ms) { return static_cast<int32_t>((start + ms) % kTickWrap); };
        // The limit reads its time through this function, and the variable is captured by
        // reference, so assigning to it moves the time.
        TimeLimit limit(1.0, [&tick] { return tick; });
        EXPECT_EQ(60000, limit.getLimit());
        EXPECT_EQ(0, limit.getCurrent()) << "nothing has elapsed before the match starts";
        // This is 70 s, more than the limit of one minute, so only the missing start keeps it from
        // being met.
        tick = after(70000);
        EXPECT_FALSE(limit.isMet()) << "nor does the limit run";

        tick = start;
        limit.reset();
        EXPECT_FALSE(limit.isMet());
        tick = after(30000);
        EXPECT_EQ(30000, limit.getCurrent());
        // A pause of 100 s in between does not count.
        limit.shiftByPause(after(1000), after(101000));
        // Less the pause of 100000 ms, 159999 leaves 59999, one millisecond short of the limit;
        // the next tick makes it 60000.
        tick = after(159999);
        EXPECT_EQ(59999, limit.getCurrent());
        EXPECT_FALSE(limit.isMet());
        tick = after(160000);
        EXPECT_TRUE(limit.isMet()) << "on time, the wrap of the ticks in between or not";

        // The limit has just been reached at this tick, so only the pause can make the answer
        // false.
        gGameClock.setInGame(true);
        gGameClock.setPause(true);
        EXPECT_FALSE(limit.isMet()) << "a paused game does not end by time";
        gGameClock.setPause(false);
        gGameClock.setInGame(false);
    }
}

TEST_F(MatchRules, TimeLimitsOfAnySizeAreKeptWithinAnInt)
{
    struct Case {
        double minutes;
        int limit;
    };
    // One minute is 60000 ms. Negative and not-a-number values become 0, and 1e12 minutes, which
    // is 6e16 ms, is held at the largest int.
    const Case cases[] = {
        {1.0, 60000}, {-5.0, 0}, {std::nan(""), 0}, {1e12, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLimit(c.minutes).getLimit(), c.limit) << c.minutes;
}

TEST_F(MatchRules, ATimeLimitBelowOneSecondNeverEndsAMatch)
{
    TimeLimit limit(0.9 / 60);
    // 0.9 / 60 minutes is 0.9 s. The limit is still reported as 900 ms, although it is not
    // enforced.
    EXPECT_EQ(900, limit.getLimit());
    limit.reset();
    limit.shiftByPause(100000, 0);
    EXPECT_FALSE(limit.isMet());
}

TEST_F(MatchRules, APauseOfTheRunningMatchIsAddedToTheTimeLimit)
{
    gGameClock.setInGame(true);
    addHuman();
    GamePlaySettings& rules = setupRules("timelimit 1");
    makeEveryoneReady(game);
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());

    gGameClock.setPause(true);
    // The rules are ticked at the start of the pause, during it and once more after it, so they
    // can follow it from beginning to end.
    rules.tick();
    platform::sleepMilliseconds(100);
    rules.tick();
    gGameClock.setPause(false);
    rules.tick();

    const std::vector<ConditionStatus> status = rules.getConditionStatus();
    ASSERT_EQ(1u, status.size());
    // The bound leaves room for the running time of the test itself, yet is only half of the
    // pause, so a counted pause would break it.
    EXPECT_LT(status[0].current, 50) << "the 100 ms of the pause do not count";
}

TEST_F(MatchRules, VictorySettingsGiveTheConditionsAndSkipOtherWords)
{
    struct Case {
        const char* victorySettings;
        std::vector<std::string> conditions;
    };
    // Extra blanks and unknown words are passed over, and the conditions keep the order of the
    // text. A limit of 0 adds nothing and also takes away an earlier condition of the same name,
    // so "fraglimit 5 fraglimit 0" leaves none.
    const Case cases[] = {
        {"", {}},
        {"fraglimit 10", {"fraglimit"}},
        {"  timelimit 2.5   fraglimit 7 ", {"timelimit", "fraglimit"}},
        {"bonus fraglimit 7 teams timelimit 1", {"fraglimit", "timelimit"}},
        {"fraglimit 0", {}},
        {"fraglimit 5 fraglimit 0", {}},
        {"timelimit 0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victorySettings);
        GamePlaySettings& rules = setupRules(c.victorySettings);
        EXPECT_EQ(c.conditions, conditionNames(rules));
    }

    GamePlaySettings& rules = setupRules("timelimit 2.5 fraglimit 7");
    const std::vector<ConditionStatus> status = rules.getConditionStatus();
    // 2.5 minutes are 2.5 * 60000 = 150000 ms.
    EXPECT_EQ(150000, status[0].limit);
    EXPECT_EQ(7, status[1].limit);
}

TEST_F(MatchRules, AMapOfAnotherGameTypeEndsTheServer)
{
    game.mapParams().game_type = "capture the flag";
    // The type is examined when the rules are set up, and a type that is not known ends the
    // process, so this runs in a child.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            game.setupMatchRules();
        },
        ::testing::ExitedWithCode(1), "Unknown type of the map.");
}

TEST_F(MatchRules, AReplacedConditionTakesThePlaceOfItsNamesakeAndStartsAtOnceInARunningMatch)
{
    addHuman();
    GamePlaySettings& rules = setupRules("fraglimit 5 timelimit 10");
    makeEveryoneReady(game);

    EXPECT_TRUE(rules.replaceCondition(std::unique_ptr<MapEndCondition>(new FragLimit(game, 9))));
    // The old frag limit is taken out and the new one is added at the end, so the time limit moves
    // up to the first place.
    EXPECT_EQ((std::vector<std::string>{"timelimit", "fraglimit"}), conditionNames(rules));
    EXPECT_EQ(9, rules.getConditionStatus()[1].limit);

    EXPECT_TRUE(rules.replaceCondition(std::unique_ptr<MapEndCondition>(new FragLimit(game, 0))));
    EXPECT_EQ((std::vector<std::string>{"timelimit"}), conditionNames(rules)) << "0 removes the frag limit";

    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    EXPECT_TRUE(rules.replaceCondition(std::unique_ptr<MapEndCondition>(new TimeLimit(0.5))));
    const std::vector<ConditionStatus> status = rules.getConditionStatus();
    ASSERT_EQ(1u, status.size());
    // Half a minute is 30000 ms; the ten minutes from the settings would have shown 600000.
    EXPECT_EQ(30000, status[0].limit);
    EXPECT_LT(status[0].current, 1000) << "started when it was added";

    // These rules were made directly, without the setup that gives them a game type.
    GamePlaySettings bare(game);
    EXPECT_FALSE(bare.replaceCondition(std::unique_ptr<MapEndCondition>(new FragLimit(game, 3))))
        << "no game type to take it";
}

TEST_F(MatchRules, RestartGoesBackToWaitingWithTheClockRunning)
{
    gGameClock.setInGame(true);
    const int id = addHuman();
    GamePlaySettings& rules = setupRules();
    makeEveryoneReady(game);
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    // The kills and the tank come after the start of the match, which would have cleared them, so
    // it is the restart that has to remove them.
    game.getPlayer(id)->kills = 4;
    Tank& tank = createTank(id);
    // Paused on purpose, to show that a restart lifts a pause.
    gGameClock.setPause(true);

    EXPECT_TRUE(rules.restart());

    EXPECT_EQ(GamePlaySettings::kWaitingForPlayers, rules.getState());
    EXPECT_EQ(0, game.getPlayer(id)->kills);
    EXPECT_TRUE(tank.isDestroyed());
    EXPECT_FALSE(gGameClock.isPaused());
}

TEST(Deathmatch, ScoresKillsSuicidesAndDeaths)
{
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to this plain function pointer
        // and reach the players only through their arguments.
        void (*score)(Deathmatch&, Player&, Player&);
        Player expectedFirst;
        Player expectedSecond;
    };
    // Builds the expected player; only these three numbers are compared at the end.
    auto scored = [](int kills, int deaths, int score) {
        Player player;
        player.kills = kills;
        player.deaths = deaths;
        player.score = score;
        return player;
    };
    // A kill gives the killer a kill and a point and the victim a death. A suicide costs a point
    // as well as a death, leaving the map costs only a death, and a collision changes nothing,
    // even with no second party given.
    const Case cases[] = {
        {"first kills second", [](Deathmatch& d, Player& a, Player& b) { d.onKill(&a, &b); }, scored(1, 0, 1),
         scored(0, 1, 0)},
        {"first kills himself", [](Deathmatch& d, Player& a, Player&) { d.onSuicide(&a); }, scored(0, 1, -1),
         scored(0, 0, 0)},
        {"first leaves the map", [](Deathmatch& d, Player& a, Player&) { d.onDeath(&a); }, scored(0, 1, 0),
         scored(0, 0, 0)},
        {"first collides", [](Deathmatch& d, Player& a, Player&) { d.onCollision(&a, nullptr); }, scored(0, 0, 0),
         scored(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rules and players are new in each case, so no score carries over from the one before.
        Deathmatch deathmatch;
        Player first;
        Player second;
        c.score(deathmatch, first, second);
        EXPECT_EQ(c.expectedFirst.kills, first.kills);
        EXPECT_EQ(c.expectedFirst.deaths, first.deaths);
        EXPECT_EQ(c.expectedFirst.score, first.score);
        EXPECT_EQ(c.expectedSecond.kills, second.kills);
        EXPECT_EQ(c.expectedSecond.deaths, second.deaths);
        EXPECT_EQ(c.expectedSecond.score, second.score);
    }
}
