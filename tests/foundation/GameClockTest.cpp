/*
 * Drives a game clock from a tick counter that the tests move by hand, so elapsed time is exact.
 * Each test advances the counter, reads the time and checks how speed, pausing or a set time
 * changed it. The clock counts from its first reading, so several tests call getTime once just to
 * fix the start. The rest covers wraparound, both of the tick counter at kTickWrap and of the
 * 32-bit stamps, which are compared through gameTimeSpan and gameTimeAfter instead of plain
 * subtraction.
 */
#include "foundation/GameClock.h"
#include "foundation/Task.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// A clock on hand-driven ticks: no test here sleeps.
class GameClockTest : public ::testing::Test {
protected:
    // Declared before the clock, so it has its value by the time the clock is built. The lambda
    // reads it afresh at each call, so changing it is all a test does to let time pass.
    int32_t tick = 5000;
    GameClock clock{[this] { return tick; }};
};

} // namespace

TEST_F(GameClockTest, RunsFromTheFirstReadingScaledBySpeed)
{
    EXPECT_EQ(clock.getTime(), 0);
    tick += 250;
    EXPECT_EQ(clock.getTime(), 250);

    // The new speed applies to later ticks only: the 250 already counted stay, and 101 ticks add
    // 151.5.
    clock.setSpeed(1.5);
    tick += 101;
    EXPECT_EQ(clock.getTime(), 401) << "151.5 more, truncated towards zero";
}

TEST_F(GameClockTest, StandsStillOnlyWhenPausedInAGame)
{
    clock.setInGame(true);
    clock.getTime();
    tick += 100;
    // No reading falls between the 100 ticks and the pause, yet they must count: the clock stops
    // at 100, not at its last reading of 0.
    clock.setPause(true);
    EXPECT_TRUE(clock.isPaused());

    tick += 1000;
    EXPECT_EQ(clock.getTime(), 100);
    tick += 1000;
    EXPECT_EQ(clock.getTime(), 100);

    clock.setPause(false);
    EXPECT_FALSE(clock.isPaused());
    tick += 30;
    EXPECT_EQ(clock.getTime(), 130) << "resumes from its value, not from the wall clock";
}

TEST_F(GameClockTest, PauseOutsideAGameDoesNotStopTime)
{
    clock.getTime();
    clock.setPause(true);
    EXPECT_FALSE(clock.isPaused());
    tick += 200;
    EXPECT_EQ(clock.getTime(), 200);
    clock.setPause(false);
}

TEST_F(GameClockTest, TogglePauseFlipsTheState)
{
    clock.setInGame(true);
    clock.togglePause();
    EXPECT_TRUE(clock.isPaused());
    clock.togglePause();
    EXPECT_FALSE(clock.isPaused());
    // Asking twice for the same state must not take the pause mutex twice.
    clock.setPause(true);
    clock.setPause(true);
    clock.setPause(false);
    EXPECT_FALSE(clock.isPaused());
}

TEST_F(GameClockTest, SurvivesTheTickWrap)
{
    // The counter returns to 0 at kTickWrap, so going from 40 before it to 60 is 40 + 60 = 100
    // ticks.
    tick = kTickWrap - 40;
    clock.getTime();
    tick = 60;
    EXPECT_EQ(clock.getTime(), 100);
    tick = 70;
    EXPECT_EQ(clock.getTime(), 110);
}

TEST(GameTimeStamps, SpansAndSumsAreRightAcrossTheWrap)
{
    struct Case {
        int32_t from;
        int32_t to;
        int32_t span;
    };
    // In the third case 10 steps reach INT32_MAX, one more lands on INT32_MIN and 9 follow, 20 in
    // all. A plain signed subtraction would overflow there.
    const Case cases[] = {
        {1000, 1500, 500},
        {1500, 1000, -500},
        {INT32_MAX - 10, INT32_MIN + 9, 20},
        {INT32_MIN + 9, INT32_MAX - 10, -20},
        {-10, 10, 20},
        {0, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.span, gameTimeSpan(c.from, c.to)) << c.from << " to " << c.to;
        EXPECT_EQ(c.to, gameTimeAfter(c.from, c.span)) << c.from << " + " << c.span;
    }
}

// Game time started 10 s before 2^31 ms and 10 s before 2^32 ms (a server up for 24.9 and for
// 49.7 days): the stamps go on across the boundary, one millisecond a tick, at any speed.
TEST_F(GameClockTest, RunsOnAcrossTheWrapOfTheStamps)
{
    for (const double start : {2147483648.0 - 10000.0, 4294967296.0 - 10000.0}) {
        SCOPED_TRACE(start);
        // The second round needs this reset, because the first one ends at speed 0.25.
        clock.setSpeed(1.0);
        clock.setGameTime(start);
        int32_t previous = clock.getTime();
        // The cast goes through uint32_t because a double beyond INT32_MAX has no defined direct
        // conversion to int32_t. The second start, 2^32 - 10000, becomes the stamp -10000.
        EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(start)), previous);
        // Twenty seconds from 10 s before the boundary end 10 s after it, so the crossing lies in
        // the middle.
        for (int second = 0; second < 20; ++second) {
            tick += 1000;
            const int32_t now = clock.getTime();
            EXPECT_EQ(1000, gameTimeSpan(previous, now)) << "second " << second;
            previous = now;
        }
        EXPECT_EQ(gameTimeAfter(static_cast<int32_t>(static_cast<uint32_t>(start)), 20000), previous);

        // A fraction of a millisecond left by the speed is kept past the wrap.
        clock.setGameTime(start);
        const int32_t before = clock.getTime();
        clock.setSpeed(0.25);
        // 80000 ticks at a quarter speed make 20000 ms. The clock is read at every tick, so one
        // that dropped the fraction at each reading would never move.
        for (int i = 0; i < 40000 * 2; ++i) {
            tick += 1;
            clock.getTime();
        }
        EXPECT_EQ(20000, gameTimeSpan(before, clock.getTime()));
    }
}

TEST_F(GameClockTest, ASetTimeIsTakenModuloTheStampRange)
{
    struct Case {
        double set;
        int32_t time;
    };
    // A double as large as 1e300 is a whole multiple of 2^32, so its remainder is 0. 2^31 is one
    // past INT32_MAX and wraps to INT32_MIN.
    const Case cases[] = {
        {0.0, 0},
        {2147483647.0, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {4294967296.0 + 5.0, 5},
        {-5.0, -5},
        {1e300, 0},
    };
    for (const Case& c : cases) {
        clock.setGameTime(c.set);
        EXPECT_EQ(c.time, clock.getTime()) << c.set;
    }
    clock.setGameTime(1234.0);
    clock.setGameTime(std::nan(""));
    EXPECT_EQ(1234, clock.getTime()) << "no number leaves the time as it was";
}
