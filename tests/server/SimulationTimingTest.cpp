// How the simulation follows the game clock: fixed ticks, at most two steps a cycle, and a
// step multiple that follows the real time the steps cost.

#include "LogCapture.h"

#include "foundation/GameClock.h"
#include "foundation/Settings.h"
#include "model/Game.h"
#include "model/World.h"
#include "server/TaskSimulationServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class EmptyGame : public Game {
public:
    EmptyGame()
    {
        newWorld();
        mWorld->resetLandscape();
    }
    void run() override {}
};

// Steps that do nothing but take the real time the test gives them.
class MeasuredSimulation : public TaskSimulationServer {
public:
    struct Step {
        double tick;
        int time;
        double stepSize;
    };

    MeasuredSimulation(Game& game, const std::vector<int>& occurrences, GameClock& clock, int32_t& realTicks)
        : TaskSimulationServer(game, occurrences, clock, [&realTicks] { return realTicks; }), mRealTicks(realTicks)
    {
    }

    void step(double tick, int time) override
    {
        steps.push_back({tick, time, currentStepSize()});
        mRealTicks += cost(static_cast<int>(steps.size()));
    }

    std::function<int(int stepNumber)> cost = [](int) { return 0; };
    std::vector<Step> steps;

private:
    int32_t& mRealTicks;
};

class SimulationTiming : public ::testing::Test {
protected:
    SimulationTiming() : clock([this] { return clockTicks; })
    {
        clock.setInGame(true);
    }
    ~SimulationTiming() override
    {
        for (const char* key : {"max_cpu_percentage", "max_step_multiply"})
            gSettings.set(key, defaultOf(key));
    }

    static std::string defaultOf(const std::string& key)
    {
        for (const auto& entry : Settings::defaults()) {
            if (entry.first == key)
                return entry.second;
        }
        return std::string();
    }

    MeasuredSimulation& start()
    {
        simulation.reset(new MeasuredSimulation(game, occurrences, clock, realTicks));
        simulation->reset();
        return *simulation;
    }

    // Game-loop cycles of the given length until the simulation has made the steps.
    void runSteps(size_t steps, int cycle = 10)
    {
        while (simulation->steps.size() < steps) {
            clockTicks += cycle;
            simulation->advance(cycle, clockTicks);
        }
    }

    int32_t clockTicks = 1000;
    int32_t realTicks = 0;
    GameClock clock;
    EmptyGame game;
    std::vector<int> occurrences;
    std::unique_ptr<MeasuredSimulation> simulation;
};

} // namespace

TEST_F(SimulationTiming, AtMostTwoStepsRunInACycleAndTheClockWaitsForTheRest)
{
    struct Case {
        int ahead;
        size_t steps;
        int clockAfter;
    };
    const Case cases[] = {
        {4, 0, 4},
        {5, 1, 5},
        {12, 2, 12},
        // Three ticks behind: two steps, and the clock is pulled back to where they got.
        {17, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        MeasuredSimulation& simulation = start();
        const int startTime = clock.getTime();
        EXPECT_EQ(startTime, simulation.simulatedTime());
        EXPECT_EQ(startTime, clock.simulationTime) << "now, until the first step";

        clockTicks += c.ahead;
        simulation.advance(c.ahead, clockTicks);

        ASSERT_EQ(c.steps, simulation.steps.size());
        for (size_t i = 0; i < simulation.steps.size(); ++i) {
            EXPECT_EQ(5.0, simulation.steps[i].tick);
            EXPECT_EQ(startTime + 5 * static_cast<int>(i), simulation.steps[i].time);
        }
        EXPECT_EQ(startTime + 5 * static_cast<int>(c.steps), simulation.simulatedTime());
        EXPECT_EQ(startTime + c.clockAfter, clock.getTime());
        if (c.steps > 0) {
            EXPECT_EQ(simulation.steps.back().time, clock.simulationTime) << "the last step's time is published";
        }
    }
}

TEST_F(SimulationTiming, TheStepMultipleFollowsTheLoadOfEveryHundredSteps)
{
    struct Case {
        const char* what;
        int maxCpu;
        // Real milliseconds of each of the first hundred steps, then of the second hundred.
        std::function<int(int)> firstCost;
        std::function<int(int)> secondCost;
        int multipleAfterFirst;
        int multipleAfterSecond;
    };
    const auto each = [](int ms) { return [ms](int) { return ms; }; };
    const auto oneOrTwo = [](int step) { return step % 2 == 0 ? 2 : 1; };
    const Case cases[] = {
        // 200 ms over a budget of 5 per step is 40 %.
        {"above the limit", 30, each(2), each(2), 2, 2},
        {"exactly the limit", 30, oneOrTwo, oneOrTwo, 1, 1},
        // At multiple 2 a step's budget is 10 ms: 100 ms is 10 %, below the lower bound of 15.
        {"below half", 30, each(2), each(1), 2, 1},
        {"exactly half", 31, each(2), oneOrTwo, 2, 2},
        {"never above the largest multiple", 30, each(9), each(9), 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSettings.setValue("max_cpu_percentage", c.maxCpu);
        gSettings.set("max_step_multiply", "3");
        MeasuredSimulation& simulation = start();
        simulation.cost = [&c](int step) { return step <= 100 ? c.firstCost(step) : c.secondCost(step); };

        runSteps(100);
        EXPECT_EQ(c.multipleAfterFirst, simulation.currentMultiple());
        EXPECT_EQ(5 * c.multipleAfterFirst, simulation.currentTick());
        EXPECT_DOUBLE_EQ(0.02 * c.multipleAfterFirst, simulation.currentStepSize());

        runSteps(200, 30);
        EXPECT_EQ(c.multipleAfterSecond, simulation.currentMultiple());
        // Longer steps keep the drive factor of 5 ms per 0.02 s of ODE time.
        const MeasuredSimulation::Step& second = simulation.steps[150];
        EXPECT_DOUBLE_EQ(0.25, second.tick / (second.stepSize * 1000.0));
    }
}

TEST_F(SimulationTiming, AChangeOfMultipleIsLogged)
{
    LogCapture log;
    MeasuredSimulation& simulation = start();
    simulation.cost = [](int) { return 3; };
    runSteps(100);
    EXPECT_TRUE(log.has("I ")) << "information lines";
    EXPECT_TRUE(log.has("simulation takes: 3 ms"));
    EXPECT_TRUE(log.has("Increasing mCurrentMultiple to 2"));

    simulation.cost = [](int) { return 0; };
    runSteps(200, 20);
    EXPECT_TRUE(log.has("simulation takes: 0 ms"));
    EXPECT_TRUE(log.has("Decreasing mCurrentMultiple to 1"));
}

// A server runs for months: its game time passes 2^31 ms, where the stamps turn negative, and
// 2^32 ms, where they come back to 0. The simulation keeps stepping in real time across both,
// one step of the tick for each tick of game time, with the stamps of the steps going on by
// one tick each.
TEST_F(SimulationTiming, TheStepsGoOnInRealTimeAcrossTheWrapOfTheGameTime)
{
    for (const double wrapLess10s : {2147483648.0 - 10000.0, 4294967296.0 - 10000.0}) {
        SCOPED_TRACE(wrapLess10s);
        clock.setGameTime(wrapLess10s);
        MeasuredSimulation& simulation = start();
        const int32_t first = simulation.simulatedTime();
        // 20 s of cycles of 10 ms: the wrap falls in the middle.
        for (int cycle = 0; cycle < 2000; ++cycle) {
            clockTicks += 10;
            simulation.advance(10, clockTicks);
        }
        ASSERT_EQ(4000u, simulation.steps.size()) << "the steps made are the steps due";
        for (size_t i = 0; i < simulation.steps.size(); ++i) {
            ASSERT_EQ(gameTimeAfter(first, 5 * static_cast<int64_t>(i)), simulation.steps[i].time) << i;
        }
        EXPECT_EQ(gameTimeAfter(first, 20000), clock.getTime());
        EXPECT_EQ(0, gameTimeSpan(simulation.simulatedTime(), clock.getTime()));
    }
}
