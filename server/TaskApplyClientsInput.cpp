#include "server/TaskApplyClientsInput.h"

#include "model/Game.h"

#include <memory>

TaskApplyClientsInput::TaskApplyClientsInput(Game& game) : mGame(game)
{
}

// One pop per lock, so that the network threads may queue more while an event is applied.
void TaskApplyClientsInput::update(int32_t)
{
    while (std::unique_ptr<Event> event = mGame.getEventQueue().pop())
        event->apply();
}
