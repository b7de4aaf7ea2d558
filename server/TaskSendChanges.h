#pragma once

#include "foundation/Task.h"

class Game;

// Sends every player his game state network_data_transmissions times a second at most,
// never twice in one cycle.
class TaskSendChanges : public Task {
public:
    explicit TaskSendChanges(Game& game);

    void reset() override;
    // Counts the time between the beginnings of the loop's cycles once the loop marks them;
    // until then, between the task's own turns.
    void update(int32_t now) override;
    void advance(double elapsed, int32_t now) override;

    // The beginning of the cycle about to run, in milliseconds of the loop's clock. The task
    // runs after the simulation, whose length varies from cycle to cycle: counted between its
    // own turns, two cycles of five milliseconds sometimes fell short of an interval of ten
    // and the states waited for a third cycle.
    void markCycle(double milliseconds) { mCycleMark = milliseconds; }

    // Milliseconds between two sends.
    int getInterval() const { return mInterval; }
    // How many times the game states went out.
    int getSendCount() const { return mSendCount; }

private:
    Game& mGame;
    int mElapsed = 0;
    int mTransmissionsPerSecond = 0;
    int mInterval = 0;
    int mSendCount = 0;
    double mCycleMark = -1.0;
    double mLastMark = -1.0;
};
