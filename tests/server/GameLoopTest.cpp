/*
 * Runs the server's loop with fake services and checks what a finished map leaves behind, what the
 * loop log records and how a cycle's times are planned. The loop would go on until its map ends,
 * so EndingServices ends it from within the first sendData(), noting there what can no longer be
 * seen once run() has returned. Services are registered through a global setter: a loop test
 * installs its own before run() and puts the fixture's back afterwards. The pacing test needs no
 * game, as it passes invented time points to the planning function.
 */
#include "ServerGameFixture.h"

#include "LogCapture.h"
#include "foundation/GameClock.h"
#include "model/EventQueue.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/LoopPacer.h"
#include "server/ServerEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using GameLoop = ServerGameFixture;
using Sent = FakeServerServices::Sent;

// Ends the map with the first game state sent, noting what the loop had done by then, and
// hands the loop one more client call that comes too late for this map.
class EndingServices : public FakeServerServices {
public:
    explicit EndingServices(GameServer& game) : FakeServerServices(game), mGame(game) {}

    void sendData() override
    {
        FakeServerServices::sendData();
        // Copied now because queued goes on growing: the late command joins it when the test
        // applies that event after the run.
        commandsBeforeSending = queued;
        clockInGameWhileRunning = gGameClock.inGame();
        // By now this cycle has applied its events, and endMap() prevents another cycle, so the
        // command stays in the queue.
        mGame.getEventQueue().push(std::unique_ptr<Event>(new EvCommand("/late", mGame.keyOf(0))));
        mGame.endMap();
    }

    std::vector<Sent> commandsBeforeSending;
    bool clockInGameWhileRunning = false;

private:
    GameServer& mGame;
};

} // namespace

TEST_F(GameLoop, PlaysTheMapUntilItEndsThenEmptiesTheWorldButKeepsLateEvents)
{
    EndingServices loopServices(game);
    setServerServices(&loopServices);
    const int id = addHuman();
    createTank(id);
    setupRules();
    game.getEventQueue().push(std::unique_ptr<Event>(new EvCommand("/ready", game.keyOf(id))));
    LogCapture log;

    game.run();

    EXPECT_EQ(1, loopServices.dataSent);
    EXPECT_EQ((std::vector<Sent>{{"/ready", id}}), loopServices.commandsBeforeSending)
        << "the clients' events are applied before the states are sent";
    EXPECT_TRUE(loopServices.clockInGameWhileRunning);
    EXPECT_FALSE(gGameClock.inGame());
    EXPECT_TRUE(log.has("I ") && log.has("Unloading map."));
    EXPECT_TRUE(game.getWorld()->getEntities().empty());
    // The player's record outlives the map; only its pointer to the tank, which went with the
    // world's entities, is cleared.
    EXPECT_EQ(nullptr, game.getPlayer(id)->tank);
    EXPECT_TRUE(game.getTaskManager().tasks().empty()) << "the lent tasks are given back";

    std::unique_ptr<Event> late = game.getEventQueue().pop();
    ASSERT_NE(nullptr, late) << "an event that came too late waits for the next map";
    // Applied while loopServices is still registered, so the command lands in its list. The
    // fixture's services must be put back before this local object is destroyed.
    late->apply();
    EXPECT_EQ("/late", loopServices.queued.back().text);
    setServerServices(&services);
}

TEST_F(GameLoop, TheLoopLogHasALinePerCycleWithItsTimesAndWhetherItSent)
{
    testsupport::TempDir folder;
    const std::string path = folder.file("loop.log");
    ::setenv("QTV_LOOP_LOG", path.c_str(), 1);
    EndingServices loopServices(game);
    setServerServices(&loopServices);
    // sendData() pushes its late command under the key of player 0, so one player has to be in the
    // game.
    addHuman();

    game.run();
    ::unsetenv("QTV_LOOP_LOG");
    setServerServices(&services);

    std::ifstream log(path);
    std::string header;
    // The header is taken off first, since extracting a number from its "#" would fail and end the
    // loop below at once.
    std::getline(log, header);
    EXPECT_EQ("# start_ms tasks_ms tasks_cpu_ms sleep_ms sent", header);
    std::vector<int> sent;
    double start = 0, tasks = 0, cpu = 0, sleep = 0;
    int flag = 0;
    while (log >> start >> tasks >> cpu >> sleep >> flag) {
        EXPECT_GE(tasks, 0.0);
        EXPECT_GE(cpu, 0.0);
        EXPECT_GE(sleep, 1.0) << "the loop yields a millisecond after every cycle";
        sent.push_back(flag);
    }
    ASSERT_GE(sent.size(), 2u) << "the first state goes after the sending interval, not in the first cycle";
    // The first sending ends the map, so the flags read like 0, 0, 1. The size check above keeps
    // the size minus one and end() minus one valid.
    EXPECT_EQ(std::vector<int>(sent.size() - 1, 0), std::vector<int>(sent.begin(), sent.end() - 1));
    EXPECT_EQ(1, sent.back());
}

TEST(LoopPacing, ACycleLastsTheLeastDelayToTheMicrosecondThenTheLoopYieldsOneMillisecond)
{
    using std::chrono::microseconds;
    struct Case {
        int tasksDone;  // microseconds after the end of the previous cycle
        int minDelay;   // milliseconds
        // This and nextTasks are also microseconds after the end of the previous cycle.
        int cycleEnd;
        int nextTasks;
    };
    // A cycle ends at the later of tasksDone and the least delay, and the next tasks start 1000
    // later. Tasks done at 3000 wait until 5000; tasks done at 7300 have overrun the 5 ms and end
    // the cycle at 7300, so the next start at 8300.
    const Case cases[] = {
        {3000, 5, 5000, 6000},
        // most of a millisecond short: counted in whole milliseconds this passed for five
        {4100, 5, 5000, 6000},
        {7300, 5, 7300, 8300},
        {2000, 0, 2000, 3000},
    };
    const LoopPacer::Clock::time_point previous{};
    for (const Case& c : cases) {
        const LoopPacer::Plan plan = LoopPacer::plan(previous, previous + microseconds(c.tasksDone), c.minDelay);
        EXPECT_EQ(microseconds(c.cycleEnd), plan.cycleEnd - previous) << c.tasksDone << " " << c.minDelay;
        EXPECT_EQ(microseconds(c.nextTasks), plan.nextTasks - previous) << c.tasksDone << " " << c.minDelay;
    }
}
