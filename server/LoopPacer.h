#pragma once

#include <chrono>

// Paces the game loop: a cycle lasts at least engine_mindelay milliseconds counted from the end
// of the previous one, and the loop then gives the processor up for one millisecond before the
// next cycle's tasks. Both are measured on a microsecond clock and slept in one go: counted in
// whole milliseconds a cycle could end up to a millisecond early, so that two cycles sometimes
// fell short of the sending interval and a game state waited for a third.
class LoopPacer {
public:
    using Clock = std::chrono::steady_clock;

    // When a cycle ends and when the next one's tasks begin.
    struct Plan {
        Clock::time_point cycleEnd;
        Clock::time_point nextTasks;
    };

    // The cycle ended at previousEnd; its successor's tasks finished at tasksDone.
    static Plan plan(Clock::time_point previousEnd, Clock::time_point tasksDone, int minDelayMilliseconds);

    // The first cycle is counted from here.
    void start();
    // After the tasks of a cycle: sleeps until the next cycle's tasks are due.
    void pace(int minDelayMilliseconds);
    // Where the cycle about to run begins, in milliseconds of the clock: the end of the last
    // one, so that cycles are engine_mindelay apart at least, however late a sleep ended.
    double cycleBeginning() const;

private:
    Clock::time_point mCycleEnd;
};
