/*
 * Times each pass of the game loop and appends the figures as one line of text. beginCycle,
 * endTasks and endCycle must run in that order, as each subtracts what an earlier one stored;
 * without an open file all three do nothing.
 */
#include "server/LoopLog.h"

#include "foundation/Platform.h"

#include <chrono>
#include <cstdlib>

namespace {

double monotonicMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

LoopLog::LoopLog()
{
    const char* const path = std::getenv("QTV_LOOP_LOG");
    if (!path || !*path)
        return;
    // Appending keeps the lines of earlier runs; each run adds its own heading line.
    mFile.open(path, std::ios::out | std::ios::app);
    mOpen = mFile.is_open();
    if (!mOpen)
        return;
    mFile.setf(std::ios::fixed);
    mFile.precision(3);
    mFile << "# start_ms tasks_ms tasks_cpu_ms sleep_ms sent\n";
}

void LoopLog::beginCycle()
{
    if (!mOpen)
        return;
    mStart = monotonicMilliseconds();
    mCpuStart = platform::threadCpuMilliseconds();
}

void LoopLog::endTasks()
{
    if (!mOpen)
        return;
    mTasksEnd = monotonicMilliseconds();
    mTasksCpu = platform::threadCpuMilliseconds() - mCpuStart;
}

void LoopLog::endCycle(bool sent)
{
    if (!mOpen)
        return;
    // Tasks from 1000 to 1004 and a call at 1010 give a start of 1000.000, tasks of 4.000 and a
    // sleep of 6.000.
    mFile << mStart << ' ' << mTasksEnd - mStart << ' ' << mTasksCpu << ' ' << monotonicMilliseconds() - mTasksEnd
          << ' ' << (sent ? 1 : 0) << '\n';
}
