#include "server/TaskApplyClientsInput.h"

#include "model/Game.h"

#include <memory>

TaskApplyClientsInput::TaskApplyClientsInput(Game& game) : mGame(game)
{
}

// One pop per lock, so that the network threads may queue more while an event is applied.
// Clients that queue faster than the game applies must not hold the cycle: what is left
// waits for the next one.
void TaskApplyClientsInput::update(int32_t)
{
    for (int applied = 0; applied < kMaxEventsPerCycle; ++applied) {
        std::unique_ptr<Event> event = mGame.getEventQueue().pop();
        if (!event)
            return;
        event->apply();
    }
}
