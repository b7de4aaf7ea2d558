/*
 * Runs a task manager's cycles on a clock that moves only when told to, so ticks and sleeps can be
 * compared exactly. Tasks write their names into one shared journal, which shows who ran and in
 * what order, and a hook lets a task change the list while the cycle is running. The argument of
 * runCycle() decides whether the cycle is throttled to the minimum delay, which comes from the
 * global settings; the fixture therefore saves that value and restores it.
 */
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A manager on a hand-driven clock that records its sleeps instead of sleeping.
class ScriptedManager : public TaskManager {
public:
    int32_t now = 1000;
    int32_t stepPerRead = 0;
    std::vector<int> sleeps;

protected:
    // Returns the tick first and advances afterwards. With a step of 3, three reads from 1000 give
    // 1000, 1003 and 1006.
    int32_t readTick() override
    {
        const int32_t tick = now;
        now += stepPerRead;
        return tick;
    }
    // Leaves the clock where it is, so the stored cycle tick can be compared with the tick the
    // test set.
    void sleepMilliseconds(int milliseconds) override { sleeps.push_back(milliseconds); }
};

// Records its name and tick into a shared journal, and may change the manager's list.
class JournalTask : public Task {
public:
    JournalTask(std::string name, std::vector<std::string>& journal) : mName(std::move(name)), mJournal(journal) {}
    // Replaces the whole update, so periods play no part and each call shows up. The name is
    // written before the hook runs, so a task that clears the list still appears ahead of the
    // clean-ups.
    void update(int32_t now) override
    {
        mJournal.push_back(mName);
        seenTicks.push_back(now);
        if (onUpdate)
            onUpdate();
    }
    void cleanUp() override { mJournal.push_back("cleanUp " + mName); }

    std::function<void()> onUpdate;
    std::vector<int32_t> seenTicks;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
};

class TaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override { mSavedMinDelay = gSettings.getString("engine_mindelay"); }
    void TearDown() override { gSettings.set("engine_mindelay", mSavedMinDelay); }

    ScriptedManager manager;
    // Declared before the tasks, which keep a reference to it, so it is built first and destroyed
    // last.
    std::vector<std::string> journal;
    JournalTask a{"a", journal};
    JournalTask b{"b", journal};
    JournalTask c{"c", journal};

private:
    std::string mSavedMinDelay;
};

using Journal = std::vector<std::string>;

} // namespace

TEST_F(TaskManagerTest, EachTaskSeesItsOwnLaterTick)
{
    manager.addTask(&a);
    manager.addTask(&b);
    // A task may be listed twice and is then updated at each of its places.
    manager.addTask(&a);
    manager.stepPerRead = 3;
    manager.runCycle(false);
    EXPECT_EQ(journal, (Journal{"a", "b", "a"}));
    EXPECT_EQ(a.seenTicks, (std::vector<int32_t>{1000, 1006}));
    EXPECT_EQ(b.seenTicks, (std::vector<int32_t>{1003}));
}

TEST_F(TaskManagerTest, ChangingTheListEndsTheCycle)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        Journal firstCycle;
        Journal secondCycle;
    };
    // The second case adds one task and removes another, so the list has three entries before and
    // after. Comparing sizes would miss that change.
    const Case cases[] = {
        {"removes itself", [&] { manager.removeTask(&b); }, {"a", "b"}, {"a", "c"}},
        {"adds and removes", [&] { manager.addTask(&a); manager.removeTask(&c); }, {"a", "b"}, {"a", "b", "a"}},
    };
    for (const Case& test : cases) {
        manager.clear();
        manager.addTask(&a);
        manager.addTask(&b);
        manager.addTask(&c);
        journal.clear();
        b.onUpdate = test.change;
        const int32_t cycleTickBefore = manager.lastCycleTick();

        // Moves the clock, so a cycle that wrongly stored its tick would be noticed.
        manager.now += 100;
        manager.runCycle(true);
        EXPECT_EQ(journal, test.firstCycle) << test.what;
        EXPECT_EQ(manager.lastCycleTick(), cycleTickBefore) << test.what << ": an ended cycle stores no tick";
        EXPECT_TRUE(manager.sleeps.empty()) << test.what;

        // With the hook gone the next cycle runs to its end, which shows that the change lasted
        // and that the tasks after b lost only one turn.
        b.onUpdate = nullptr;
        journal.clear();
        manager.runCycle(false);
        EXPECT_EQ(journal, test.secondCycle) << test.what;
    }
}

TEST_F(TaskManagerTest, RemovingAnUnlistedTaskChangesNothing)
{
    manager.addTask(&a);
    manager.addTask(&b);
    // c is not in the list, so this does not count as a change and b still gets its turn.
    a.onUpdate = [&] { manager.removeTask(&c); };
    manager.runCycle(false);
    EXPECT_EQ(journal, (Journal{"a", "b"}));
}

TEST_F(TaskManagerTest, ClearDuringACycleCleansUpInOrder)
{
    manager.addTask(&a);
    manager.addTask(&b);
    manager.addTask(&c);
    a.onUpdate = [&] { manager.clear(); };
    manager.runCycle(false);
    // b and c are cleaned up without having been updated: clearing ends the cycle as well.
    EXPECT_EQ(journal, (Journal{"a", "cleanUp a", "cleanUp b", "cleanUp c"}));
    EXPECT_TRUE(manager.tasks().empty());
}

TEST_F(TaskManagerTest, ThrottleSleepsOnlyForTheMissingPart)
{
    gSettings.set("engine_mindelay", "5");
    struct Case {
        int32_t lastCycle;
        int32_t now;
        std::vector<int> expectedSleeps;
    };
    // With a minimum of 5, a cycle 2 ms after the last one sleeps for the remaining 3. From 5 ms
    // on there is nothing left to wait for.
    const Case cases[] = {
        {1000, 1002, {3}},
        {1000, 1000, {5}},
        {1000, 1005, {}},
        {1000, 1200, {}},
        // The tick wrapped since the last cycle: 2 ms have passed, not minus two billion.
        {kTickWrap - 1, 1, {3}},
    };
    for (const Case& c : cases) {
        manager.now = c.lastCycle;
        // Makes the current tick count as that of the last cycle, which sets the starting point
        // for each case.
        manager.resetTasks();
        manager.now = c.now;
        manager.sleeps.clear();
        manager.runCycle(true);
        EXPECT_EQ(manager.sleeps, c.expectedSleeps) << c.lastCycle << " -> " << c.now;
        EXPECT_EQ(manager.lastCycleTick(), c.now);
    }
}

TEST_F(TaskManagerTest, NoThrottleForAMinDelayOfZeroOrLess)
{
    for (const char* minDelay : {"0", "-3"}) {
        gSettings.set("engine_mindelay", minDelay);
        // No time passes before the cycle, so any positive minimum would cause a sleep here.
        manager.resetTasks();
        manager.sleeps.clear();
        manager.runCycle(true);
        EXPECT_TRUE(manager.sleeps.empty()) << minDelay;
    }
}

TEST_F(TaskManagerTest, ResetMakesEveryTaskStartAfresh)
{
    class Counting : public Task {
    public:
        Counting() { setPeriod(10.0); }
        void tick() override { ++ticks; }
        int ticks = 0;
    } counting;
    manager.addTask(&counting);
    manager.runCycle(false);
    // At a period of 10, 35 ms give three ticks and leave 5 over.
    manager.now += 35;
    manager.runCycle(false);
    EXPECT_EQ(counting.ticks, 3);

    manager.resetTasks();
    // Without the reset these 1000 ms would bring a hundred more ticks. The first update after it
    // only notes the time, and the 5 left over are less than a period.
    manager.now += 1000;
    manager.runCycle(false);
    EXPECT_EQ(counting.ticks, 3);
}
