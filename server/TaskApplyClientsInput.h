#pragma once

#include "foundation/Task.h"

class Game;

// Applies, in every cycle, what the clients' remote calls queued as events since the last
// cycle, up to kMaxEventsPerCycle of them; the rest waits for the next cycle.
class TaskApplyClientsInput : public Task {
public:
    static constexpr int kMaxEventsPerCycle = 2000;

    explicit TaskApplyClientsInput(Game& game);

    // Runs in every cycle, whatever the period.
    void update(int32_t now) override;

private:
    Game& mGame;
};
