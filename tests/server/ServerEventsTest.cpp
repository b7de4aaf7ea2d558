/*
 * Applies client calls to a game server as events and checks what they change, then checks the
 * tasks that a server loop runs. A test builds an event with a player's key and applies it
 * directly, or pushes it on the game's queue and lets a task apply it. The outcome is read from
 * the tank, from the player records or from the lists that the fake services fill. GoogleTest
 * builds a new fixture for each test, so player ids start again at 0 and the recorded lists start
 * empty.
 */
#include "ServerGameFixture.h"

#include "LogCapture.h"
#include "foundation/Settings.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "server/ServerEvents.h"
#include "server/TaskApplyClientsInput.h"
#include "server/TaskSendChanges.h"
#include "server/TaskServerKiller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using ServerEvents = ServerGameFixture;
using ServerLoopTasks = ServerGameFixture;
using Sent = FakeServerServices::Sent;

// Index in the result equals the numeric value of the TankControl, so an expected list needs
// exactly kControlCount entries in that order.
std::vector<bool> controlsOf(const Tank& tank)
{
    std::vector<bool> controls;
    for (int control = 0; control < kControlCount; ++control)
        controls.push_back(tank.isControlActive(static_cast<TankControl>(control)));
    return controls;
}

} // namespace

TEST_F(ServerEvents, AnInputButtonAimsTheTankAndSetsItsControl)
{
    struct Case {
        int button;
        std::vector<bool> controls;
    };
    // Buttons 0 to 4 each switch on the control of the same number. 7 and -1 name no control: they
    // switch nothing on, yet their aim still counts.
    const Case cases[] = {
        {0, {true, false, false, false, false}}, {1, {false, true, false, false, false}},
        {2, {false, false, true, false, false}}, {3, {false, false, false, true, false}},
        {4, {false, false, false, false, true}}, {7, {false, false, false, false, false}},
        {-1, {false, false, false, false, false}},
    };
    const int id = addHuman();
    Tank& tank = createTank(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The cases share one tank, so controls and aim go back to zero first. Otherwise the last
        // button would still be on, and the aim of 120 and 30 would already be there before the
        // event is applied.
        for (int control = 0; control < kControlCount; ++control)
            tank.setControl(static_cast<TankControl>(control), false);
        tank.setTurretYaw(0.0);
        tank.setGunPitch(0.0);

        EvInputButton(c.button, true, 120.0, 30.0, game.keyOf(id)).apply();

        EXPECT_EQ(c.controls, controlsOf(tank));
        EXPECT_EQ(120.0, tank.getTurretYaw()) << "every button carries the aim";
        EXPECT_EQ(30.0, tank.getGunPitch());
    }

    // A pitch of 60 is neither refused nor stored as sent: it is cut to the limit of 45.
    EvInputButton(4, false, 10.0, 60.0, game.keyOf(id)).apply();
    EXPECT_FALSE(tank.isControlActive(kControlFire));
    EXPECT_EQ(45.0, tank.getGunPitch()) << "held within the cannon's limits";
}

TEST_F(ServerEvents, InputOfAPlayerWithoutTankOrOfNobodyChangesNothing)
{
    // This player is in the game but has no tank. The ids 42 and -1 below belong to nobody, and
    // the keys made from them must match no player.
    const int id = addHuman();
    EvInputButton(2, true, 1.0, 2.0, game.keyOf(id)).apply();
    EvInputButton(2, true, 1.0, 2.0, game.keyOf(42)).apply();
    EvYawPitch(1.0, 2.0, game.keyOf(-1)).apply();
    EvPlayerDisconnected(game.keyOf(42)).apply();
    // Disconnecting an unknown player must not ask the services to close a server object.
    EXPECT_TRUE(services.closed.empty());
}

TEST_F(ServerEvents, TheAimAloneTurnsTurretAndGunButNotANumberIsIgnored)
{
    const int id = addHuman();
    Tank& tank = createTank(id);
    EvYawPitch(-90.0, 12.5, game.keyOf(id)).apply();
    EXPECT_EQ(-90.0, tank.getTurretYaw());
    EXPECT_EQ(12.5, tank.getGunPitch());

    // One bad number voids the whole event: neither the valid pitch of 1.0 here nor the valid yaw
    // of 10.0 in the next event is taken over.
    EvYawPitch(std::nan(""), 1.0, game.keyOf(id)).apply();
    EvYawPitch(10.0, std::numeric_limits<double>::infinity(), game.keyOf(id)).apply();
    EXPECT_EQ(-90.0, tank.getTurretYaw());
    EXPECT_EQ(12.5, tank.getGunPitch());
}

TEST_F(ServerEvents, AConnectingClientIsAdmittedWithItsOwnServerObject)
{
    // A nil reference is enough, because the fake services never call the client; they only record
    // the answer meant for it.
    EvPlayerConnected("Alice", Client::_nil()).apply();

    ASSERT_EQ(std::vector<int>{0}, game.getPlayerIds());
    const Player& player = *game.getPlayer(0);
    EXPECT_EQ("Alice", player.name);
    EXPECT_TRUE(player.human);
    EXPECT_FALSE(player.ready);
    EXPECT_EQ(nullptr, player.tank);
    EXPECT_NE(nullptr, player.netData);
    EXPECT_EQ(std::vector<int>{0}, services.opened);
    EXPECT_EQ((std::vector<Sent>{{"OK", 0}}), services.connectAnswers);
}

TEST_F(ServerEvents, AConnectOnAFullServerIsRefusedWithoutATrace)
{
    gSettings.set("max_players", "1");
    EvPlayerConnected("first", Client::_nil()).apply();
    EvPlayerConnected("second", Client::_nil()).apply();

    EXPECT_EQ(std::vector<int>{0}, game.getPlayerIds());
    EXPECT_EQ(std::vector<int>{0}, services.opened);
    // A refusal carries the id -1, since no player record exists that it could name.
    EXPECT_EQ((std::vector<Sent>{{"OK", 0}, {"Server is full.", -1}}), services.connectAnswers);
    EXPECT_EQ(1, services.liveNetData) << "the refused client's network data is gone";
}

namespace {

// A game of two players, "first" and "second" (who joined in that order), full to a newcomer.
struct FullGameCase {
    const char* name;
    // Of the two, those whose clients have yet to answer the call that let them in.
    std::set<int> awaiting;
    // Whether "first" is dropped before the newcomer arrives; a dropped player's record stays in
    // its slot until it is removed or replaced.
    bool firstDropped;
    // The text and the player id the newcomer is answered with; the id is -1 if he is refused.
    Sent answer;
    std::vector<std::string> namesAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FullGameCase. It makes a failing case show its name instead of raw bytes.
void PrintTo(const FullGameCase& fullGameCase, std::ostream* stream)
{
    *stream << fullGameCase.name;
}

class JoinIntoAFullGame : public ServerGameFixture, public ::testing::WithParamInterface<FullGameCase> {
};

} // namespace

TEST_P(JoinIntoAFullGame, TakesTheSlotOfTheJoinerWhoWaitedLongestForHisAnswer)
{
    const FullGameCase& c = GetParam();
    gSettings.set("max_players", "2");
    EvPlayerConnected("first", Client::_nil()).apply();
    EvPlayerConnected("second", Client::_nil()).apply();
    // Set only after both have joined, so that it affects nothing but the newcomer's attempt.
    services.awaitingAnswer = c.awaiting;
    if (c.firstDropped)
        game.dropPlayer(0);
    // Forgets the two "OK" answers given to the first players, leaving only the newcomer's to
    // compare.
    services.connectAnswers.clear();

    EvPlayerConnected("newcomer", Client::_nil()).apply();

    EXPECT_EQ(std::vector<Sent>{c.answer}, services.connectAnswers);
    std::vector<std::string> names;
    for (const Player* const player : game.getPlayers())
        names.push_back(player->name);
    EXPECT_EQ(c.namesAfter, names);
    // Holds in every case: a refused newcomer's data is destroyed, and an admitted one's takes the
    // place of the data of the player he replaced.
    EXPECT_EQ(2, services.liveNetData) << "the record given way went with its network data";
}

// With {0, 1} awaiting, slot 0 goes, as its holder joined earlier; with {1} alone, slot 1 goes. In
// the last case player 1 still awaits his answer, but the dropped player 0 is replaced before him.
INSTANTIATE_TEST_SUITE_P(
    ServerEvents, JoinIntoAFullGame,
    ::testing::Values(
        FullGameCase{"nobody awaits his answer", {}, false, {"Server is full.", -1}, {"first", "second"}},
        FullGameCase{"both await theirs", {0, 1}, false, {"OK", 0}, {"newcomer", "second"}},
        FullGameCase{"the later awaits his", {1}, false, {"OK", 1}, {"first", "newcomer"}},
        FullGameCase{"a dropped player's record goes first", {1}, true, {"OK", 0}, {"newcomer", "second"}}));

TEST_F(ServerEvents, CommandsGameInfoAndDisconnectsReachTheirServices)
{
    const int id = addHuman();
    // The event only queues the command, with the player's id as its origin; nothing here executes
    // it.
    EvCommand("/ready", game.keyOf(id)).apply();
    EXPECT_EQ((std::vector<Sent>{{"/ready", id}}), services.queued);

    EvGameInfoRequest(game.keyOf(id)).apply();
    EvGameInfoRequest(game.keyOf(id + 1)).apply();
    EXPECT_EQ((std::vector<Sent>{{"green_valley.xml", id}}), services.gameInfos) << "nobody to answer";

    EvPlayerDisconnected(game.keyOf(id)).apply();
    // Disconnecting marks the record as removed but leaves it in place, so getPlayer still finds
    // it.
    EXPECT_TRUE(game.getPlayer(id)->removed);
    EXPECT_EQ(std::vector<int>{id}, services.closed);
}

// The calls of a player who has left may still wait in the queue when the game applies them,
// and his slot may be a newcomer's by then: they reach neither, nor anybody else.
TEST_F(ServerEvents, CallsOfAPlayerWhoHasLeftReachNobodyNotEvenHisSlotsNextHolder)
{
    const int id = addHuman("leaver");
    // Taken while he is still in the game. The key must tell him from a later holder of the same
    // slot, which the id alone cannot do.
    const PlayerKey leaver = game.keyOf(id);
    const auto applyHisCalls = [&leaver] {
        EvInputButton(4, true, 30.0, 20.0, leaver).apply();
        EvYawPitch(40.0, 25.0, leaver).apply();
        EvCommand("/chat bye", leaver).apply();
        EvGameInfoRequest(leaver).apply();
        EvPlayerDisconnected(leaver).apply();
    };
    game.dropPlayer(id);
    // Cleared so that a later entry could only come from his late calls, not from the drop itself.
    services.closed.clear();
    applyHisCalls();
    EXPECT_TRUE(services.queued.empty()) << "dropped, not yet removed";

    game.removePlayer(id);
    // The rest proves something only if the newcomer really gets the same id, hence an assertion
    // that stops the test.
    ASSERT_EQ(id, addHuman("newcomer"));
    Tank& tank = createTank(id);
    applyHisCalls();
    EXPECT_FALSE(tank.isControlActive(kControlFire));
    EXPECT_EQ(0.0, tank.getTurretYaw());
    EXPECT_TRUE(services.queued.empty());
    EXPECT_TRUE(services.gameInfos.empty());
    EXPECT_TRUE(services.closed.empty());
    EXPECT_FALSE(game.getPlayer(id)->removed);

    EvCommand("/ready", game.keyOf(id)).apply();
    EXPECT_EQ((std::vector<Sent>{{"/ready", id}}), services.queued) << "the newcomer's own calls still count";
}

TEST_F(ServerLoopTasks, ApplyingClientsInputEmptiesTheQueueInOrder)
{
    const int id = addHuman();
    Tank& tank = createTank(id);
    // The queue takes ownership of the events.
    game.getEventQueue().push(std::unique_ptr<Event>(new EvYawPitch(10.0, 5.0, game.keyOf(id))));
    game.getEventQueue().push(std::unique_ptr<Event>(new EvYawPitch(20.0, 6.0, game.keyOf(id))));
    game.getEventQueue().push(std::unique_ptr<Event>(new EvCommand("/chat hi", game.keyOf(id))));

    TaskApplyClientsInput task(game);
    task.update(0);

    // 20 and not 10: the later aim was applied last, so the order of arrival was kept.
    EXPECT_EQ(20.0, tank.getTurretYaw());
    EXPECT_EQ(1u, services.queued.size());
    EXPECT_EQ(nullptr, game.getEventQueue().pop());
}

TEST_F(ServerLoopTasks, GameStatesAreSentAtMostAtTheSettingsRate)
{
    gSettings.set("network_data_transmissions", "30");
    TaskSendChanges task(game);
    task.reset();
    // 1000 ms / 30 = 33.3, cut to whole milliseconds.
    EXPECT_EQ(33, task.getInterval());

    task.advance(40, 0);
    EXPECT_EQ(0, services.dataSent) << "nobody to send to, but the interval starts again";
    addHuman();
    // 20 ms after the restart is short of 33; the 13 ms that follow complete the interval.
    task.advance(20, 0);
    EXPECT_EQ(0, services.dataSent) << "the remainder of the last interval was dropped";
    task.advance(13, 0);
    EXPECT_EQ(1, services.dataSent);
    // 100 ms cover three intervals, yet only one state goes out.
    task.advance(100, 0);
    EXPECT_EQ(2, services.dataSent) << "never twice at once";

    // A rate of 0 gives no usable quotient, so the interval becomes one second.
    gSettings.set("network_data_transmissions", "0");
    task.reset();
    EXPECT_EQ(1000, task.getInterval());
}

// The task runs after the simulation, which takes longer in some cycles than in others: the
// interval counts from the beginnings of the loop's cycles, so that a state goes out every
// second cycle of five milliseconds whatever the simulation took.
TEST_F(ServerLoopTasks, TheIntervalCountsFromTheBeginningsOfTheCycles)
{
    gSettings.set("network_data_transmissions", "100");
    addHuman();
    TaskSendChanges task(game);
    task.reset();
    // Ticks at which the task ran (after simulations of 2.4, 1.4, 1.5 ... ms).
    const int32_t turns[] = {2, 6, 11, 17, 21, 26, 32};
    // The interval is 1000 / 100 = 10 ms. At cycle 2 the beginnings lie 10.04 ms apart and a state
    // is due, though the ticks give only 11 - 2 = 9. Hence sends at cycles 2, 4 and 6, which is
    // cycle / 2 in total.
    for (size_t cycle = 0; cycle < std::size(turns); ++cycle) {
        // The mark must precede update, which measures the interval by it.
        task.markCycle(5.02 * static_cast<double>(cycle));
        task.update(turns[cycle]);
        EXPECT_EQ(static_cast<int>(cycle / 2), services.dataSent) << "cycle " << cycle;
    }
}

TEST_F(ServerLoopTasks, AServerWithoutHumansQuitsOnceTheSetTimeIsExceeded)
{
    struct Case {
        const char* limit;
        bool quitsAtTheLimit;
        bool quitsAfterIt;
    };
    // Limits are in seconds, and the time must exceed them: with "3", 3000 ms is not enough but
    // 3001 is. "4" is not reached, and "0" switches the check off.
    const Case cases[] = {{"0", false, false}, {"3", false, true}, {"4", false, false}};
    // A computer player does not count as a human, so the idle time runs on despite him.
    const int computer = addComputer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        services.queued.clear();
        gSettings.set("max_time_without_human", c.limit);
        TaskServerKiller killer(game);
        killer.reset();
        LogCapture log;
        for (int second = 0; second < 3; ++second)
            killer.advance(1000, 0);
        EXPECT_EQ(c.quitsAtTheLimit, !services.queued.empty());
        killer.advance(1, 0);
        EXPECT_EQ(c.quitsAfterIt, !services.queued.empty());
        if (c.quitsAfterIt) {
            // The origin -1 marks a command that comes from no player.
            EXPECT_EQ((Sent{"/quit", -1}), services.queued.front());
            EXPECT_TRUE(log.has("W ") && log.has("The server was running without players for too long. Automatic shuitdown."));
        }
    }
    game.removePlayer(computer);

    gSettings.set("max_time_without_human", "1");
    TaskServerKiller killer(game);
    killer.reset();
    // 900 ms stays below the limit of one second, so there is a count for the human to reset.
    killer.advance(900, 0);
    addHuman();
    services.queued.clear();
    killer.advance(5000, 0);
    EXPECT_EQ(0, killer.getTimeWithoutHuman()) << "a human starts the count again";
    EXPECT_TRUE(services.queued.empty());
}

namespace {

// Counts into the test's own variable, which must outlive the event; the queue owns the event
// itself, so the test could not ask it afterwards.
struct CountedEvent : Event {
    explicit CountedEvent(int& applied) : mApplied(applied) {}
    void apply() override { ++mApplied; }
    int& mApplied;
};

} // namespace

TEST_F(ServerLoopTasks, ACycleAppliesABoundedNumberOfEventsAndLeavesTheRestForTheNext)
{
    int applied = 0;
    // Five more than one cycle takes: the first update stops at the bound and the second applies
    // the remaining five.
    const int queued = TaskApplyClientsInput::kMaxEventsPerCycle + 5;
    for (int index = 0; index < queued; ++index)
        game.getEventQueue().push(std::make_unique<CountedEvent>(applied));
    TaskApplyClientsInput task(game);
    task.update(0);
    EXPECT_EQ(applied, TaskApplyClientsInput::kMaxEventsPerCycle);
    task.update(0);
    EXPECT_EQ(applied, queued);
}

TEST_F(ServerLoopTasks, TheIdleCountDoesNotWrapWithTheCheckSwitchedOff)
{
    gSettings.set("max_time_without_human", "0");
    TaskServerKiller killer(game);
    killer.reset();
    // A month of cycles of a day each: far past what an int holds in milliseconds.
    for (int day = 0; day < 31; ++day)
        killer.advance(24.0 * 3600.0 * 1000.0, 0);
    // 31 days are 2,678,400,000 ms, above the 2,147,483,647 of a 32-bit int. Starting the product
    // with int64_t keeps the expected value itself from overflowing.
    EXPECT_EQ(killer.getTimeWithoutHuman(), int64_t{31} * 24 * 3600 * 1000);
    EXPECT_TRUE(services.queued.empty());
}
