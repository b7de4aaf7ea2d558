#pragma once

#include "foundation/Task.h"

class Game;

// Sends every player his game state network_data_transmissions times a second at most,
// never twice in one cycle.
class TaskSendChanges : public Task {
public:
    explicit TaskSendChanges(Game& game);

    void reset() override;
    void advance(double elapsed, int32_t now) override;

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
};
