#include "server/AIManager.h"

AIManager::AIManager(GameServer& game) : mGame(game)
{
}

AIManager::~AIManager() = default;

void AIManager::update(int32_t)
{
}

int AIManager::playerCount() const
{
    return 0;
}

void AIManager::removePlayer(int)
{
}
