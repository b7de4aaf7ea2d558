/*
 * Sets up a client game with a fresh world on the entities fixtures, filling the global
 * gGameParameters before newWorld and emptying it after shutdown.
 */
#include "ClientGameFixture.h"

#include "foundation/DataFiles.h"
#include "model/GameParameters.h"

#include <memory>

void RecordingClientGame::applyEvents()
{
    // An event that another event's apply adds to the queue is popped in this same loop.
    while (std::unique_ptr<Event> event = getEventQueue().pop())
        event->apply();
}

ClientGameFixture::ClientGameFixture() : directory(testsupport::fixture("entities"))
{
    gGameParameters.clear();
    gGameParameters.loadTanks(locateFile("tanks.xml"));
    gGameParameters.loadProjectiles(locateFile("projectiles.xml"));
    gGameParameters.loadWeapons(locateFile("weapons.xml"));
    gGameParameters.loadBonuses(locateFile("bonus.xml"));
    gGameParameters.loadLandEntities(locateFile("entities.xml"));
    game.newWorld();
}

ClientGameFixture::~ClientGameFixture()
{
    game.shutdown();
    gGameParameters.clear();
}
