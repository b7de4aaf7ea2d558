#pragma once

#include <fstream>

// One line per game-loop cycle while QTV_LOOP_LOG names a file: when the cycle's tasks began
// (milliseconds of the system's monotonic clock), how long they took, the processor time the
// game thread spent in them, how long the loop then slept, and 1 when the cycle sent the
// game states, else 0. Tasks that took far longer than their processor time waited for a
// processor the machine gave to other programs; a sleep far longer than the pacing asked for
// did the same.
class LoopLog {
public:
    // Opens the file when the variable names one.
    LoopLog();

    void beginCycle();
    void endTasks();
    void endCycle(bool sent);

private:
    std::ofstream mFile;
    bool mOpen = false;
    double mStart = 0.0;
    double mCpuStart = 0.0;
    double mTasksEnd = 0.0;
    double mTasksCpu = 0.0;
};
