// The server's own operations of the shared game base, world and event queue.

#include "foundation/Log.h"
#include "model/EventQueue.h"
#include "model/Game.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/EntitiesServer.h"

#include <memory>
#include <utility>

// Covers computer players too. GamePlaySettings::allPlayersReady then fails until each player is
// marked ready again.
void Game::clearPlayerFlags()
{
    for (Player* player : mPlayers)
        player->ready = false;
}

// The end position is tolerated and gives null, so callers must test the result; a null stored in
// the list is fatal.
WorldEntity* World::entityAt(std::list<WorldEntity*>::const_iterator position) const
{
    if (position == mEntities.end()) {
        gLog.setLevel(Log::kTrace) << "Invalid world entity iterator found.";
        return nullptr;
    }
    if (!*position)
        dieWithError("Critical internal error. NULL MUST NOT BE here.\n");
    return *position;
}

// Only marks the entities, so the list does not change during the loop.
// GameServer::deletePlayerObjects is the one that deletes them outright.
void World::removePlayerObjects(int playerId)
{
    for (WorldEntity* entity : mEntities) {
        const Player* const owner = entityOwner(*entity);
        if (owner && owner->id == playerId)
            entity->markDestroyed();
    }
}

// An unknown id is an ordinary answer, null; a known id with a null entity is fatal.
LandscapeEntity* Landscape::findLandEntity(int id) const
{
    const auto found = mIds.find(id);
    if (found == mIds.end()) {
        gLog.debug() << "Entity with id = " << id << " not found." << std::endl;
        return nullptr;
    }
    if (!found->second)
        dieWithError("Critical internal error. NULL MUST NOT BE here.\n");
    return found->second;
}
