#include "foundation/GameClock.h"
#include "foundation/Task.h"

#include <gtest/gtest.h>

namespace {

// A clock on hand-driven ticks: no test here sleeps.
class GameClockTest : public ::testing::Test {
protected:
    int32_t tick = 5000;
    GameClock clock{[this] { return tick; }};
};

} // namespace

TEST_F(GameClockTest, RunsFromTheFirstReadingScaledBySpeed)
{
    EXPECT_EQ(clock.getTime(), 0);
    tick += 250;
    EXPECT_EQ(clock.getTime(), 250);

    clock.setSpeed(1.5);
    tick += 101;
    EXPECT_EQ(clock.getTime(), 401) << "151.5 more, truncated towards zero";
}

TEST_F(GameClockTest, StandsStillOnlyWhenPausedInAGame)
{
    clock.setInGame(true);
    clock.getTime();
    tick += 100;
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
    tick = kTickWrap - 40;
    clock.getTime();
    tick = 60;
    EXPECT_EQ(clock.getTime(), 100);
    tick = 70;
    EXPECT_EQ(clock.getTime(), 110);
}
