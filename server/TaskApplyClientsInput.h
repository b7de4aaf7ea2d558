#pragma once

#include "foundation/Task.h"

class Game;

// Applies, in every cycle, all that the clients' remote calls queued as events since the
// last cycle.
class TaskApplyClientsInput : public Task {
public:
    explicit TaskApplyClientsInput(Game& game);

    // Runs in every cycle, whatever the period.
    void update(int32_t now) override;

private:
    Game& mGame;
};
