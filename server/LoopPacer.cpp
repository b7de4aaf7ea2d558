/*
 * Works out when a cycle ends and sleeps past that point; start must come before the first pace,
 * which counts from the stored end.
 */
#include "server/LoopPacer.h"

#include <algorithm>
#include <thread>

namespace {

const std::chrono::milliseconds kYield(1);

} // namespace

LoopPacer::Plan LoopPacer::plan(Clock::time_point previousEnd, Clock::time_point tasksDone, int minDelayMilliseconds)
{
    Plan plan;
    plan.cycleEnd = tasksDone;
    // With a delay of 10 and a previous end at 100, tasks done at 104 end the cycle at 110, tasks
    // done at 113 at 113.
    if (minDelayMilliseconds > 0)
        plan.cycleEnd = std::max(tasksDone, previousEnd + std::chrono::milliseconds(minDelayMilliseconds));
    plan.nextTasks = plan.cycleEnd + kYield;
    return plan;
}

void LoopPacer::start()
{
    mCycleEnd = Clock::now();
}

void LoopPacer::pace(int minDelayMilliseconds)
{
    const Plan next = plan(mCycleEnd, Clock::now(), minDelayMilliseconds);
    mCycleEnd = next.cycleEnd;
    std::this_thread::sleep_until(next.nextTasks);
}

double LoopPacer::cycleBeginning() const
{
    return std::chrono::duration<double, std::milli>(mCycleEnd.time_since_epoch()).count();
}
