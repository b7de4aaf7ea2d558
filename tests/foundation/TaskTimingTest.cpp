/*
 * Checks how a task turns clock readings into ticks. Each update works out the time since the
 * previous one and passes it on to be accumulated, and every full period in the accumulator gives
 * one tick. The tests pass the clock readings in directly, so neither a manager nor a real clock
 * is involved.
 */
#include "foundation/Task.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CountingTask : public Task {
public:
    explicit CountingTask(double period) { setPeriod(period); }
    void tick() override { ++ticks; }
    // Goes round the lower limit that setPeriod() applies.
    void setRawPeriod(double period) { mPeriod = period; }
    int ticks = 0;
};

// Takes the elapsed time at the point where it would be accumulated, so the subtraction can be
// checked on its own.
class ElapsedRecorder : public Task {
public:
    void advance(double elapsed, int32_t now) override { elapsed_.push_back(elapsed); }
    std::vector<double> elapsed_;
};

} // namespace

TEST(TaskTiming, CatchesUpSeveralPeriodsAndKeepsTheRemainder)
{
    CountingTask task(100.0);
    task.update(1000);
    EXPECT_EQ(task.ticks, 0);

    task.update(1250);
    EXPECT_EQ(task.ticks, 2);
    EXPECT_DOUBLE_EQ(task.accumulator(), 50.0);

    // 60 more on top of the 50 kept make 110: one tick, with 10 left.
    task.update(1310);
    EXPECT_EQ(task.ticks, 3);
    EXPECT_DOUBLE_EQ(task.accumulator(), 10.0);
}

TEST(TaskTiming, FirstUpdateAfterResetTicksOnlyOnAFullAccumulator)
{
    CountingTask task(100.0);
    task.update(0);
    task.update(90);
    task.reset();
    task.update(100000);
    EXPECT_EQ(task.ticks, 0) << "a reset task must start afresh, not count the time since";
    // Resetting forgets the last clock reading but not the time already accumulated.
    EXPECT_DOUBLE_EQ(task.accumulator(), 90.0);

    // With the shorter period the kept 90 holds a full one, so the next update ticks once and
    // leaves 40 although it adds no time.
    task.setPeriod(50.0);
    task.reset();
    task.update(200000);
    EXPECT_EQ(task.ticks, 1);
    EXPECT_DOUBLE_EQ(task.accumulator(), 40.0);
}

TEST(TaskTiming, ElapsedTimeAcrossTheTickWrap)
{
    struct Case {
        int32_t last;
        int32_t now;
        double expected;
    };
    // The clock goes from kTickWrap - 1 to 0, so the second case has 10 before the wrap and 15
    // after it, 25 in all.
    const Case cases[] = {
        {1000, 1040, 40.0},
        {kTickWrap - 10, 15, 25.0},
        {kTickWrap - 1, 0, 1.0},
        {500, 500, 0.0},
    };
    for (const Case& c : cases) {
        ElapsedRecorder task;
        task.update(c.last);
        task.update(c.now);
        ASSERT_EQ(task.elapsed_.size(), 2u);
        EXPECT_DOUBLE_EQ(task.elapsed_[0], 0.0);
        EXPECT_DOUBLE_EQ(task.elapsed_[1], c.expected) << c.last << " -> " << c.now;
        EXPECT_EQ(task.lastTick(), c.now);
    }
}

TEST(TaskTiming, PeriodBelowOneIsTakenAsOne)
{
    for (const double period : {0.0, -5.0, 0.5}) {
        CountingTask task(period);
        EXPECT_DOUBLE_EQ(task.period(), 1.0) << period;
    }

    // A subclass that writes the period directly must not tick without end either.
    CountingTask task(100.0);
    // A raw period of 0 has to act as 1 when ticks are counted, so 10 elapsed give exactly ten.
    task.setRawPeriod(0.0);
    task.update(0);
    task.update(10);
    EXPECT_EQ(task.ticks, 10);
}
