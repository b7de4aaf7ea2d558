/*
 * Sets up the small game that entity tests start from and keeps a record of what the world
 * announces. The fixture fills the global gGameParameters before it creates the world, the player
 * and the equipment, and takes them down in the reverse order. The static helpers only fill in
 * creation parameters; creating the entity is left to the test.
 */
#include "EntityTestSupport.h"

#include "foundation/DataFiles.h"
#include "model/GameParameters.h"
#include "model/WorldEntity.h"

#include <tinyxml.h>

void RecordingTask::onEntityAdded(WorldEntity* entity)
{
    // Copies the id and type code and not the pointer, since the entity may be gone when a test
    // reads the notices.
    notices.push_back({true, entity->getId(), entity->getTypeCode()});
}

void RecordingTask::onEntityRemoved(WorldEntity* entity)
{
    notices.push_back({false, entity->getId(), entity->getTypeCode()});
}

EntityFixture::EntityFixture() : directory(testsupport::fixture("entities"))
{
    // The tables are global, so leftovers of an earlier test are dropped first.
    gGameParameters.clear();
    gGameParameters.loadTanks(locateFile("tanks.xml"));
    gGameParameters.loadProjectiles(locateFile("projectiles.xml"));
    gGameParameters.loadWeapons(locateFile("weapons.xml"));
    gGameParameters.loadBonuses(locateFile("bonus.xml"));
    gGameParameters.loadLandEntities(locateFile("entities.xml"));
    game.mapParams().gravity_constant = 10.0;
    game.newWorld();
    game.addPlayer(Player(), -1);
    // A fatal assertion cannot be used in a constructor, so a failure here is recorded and the
    // test goes on.
    EXPECT_TRUE(parseEquipment("<map><basic_equip><weapon id=\"0\"/><ammo id=\"0\" ammount=\"20\"/>"
                               "<ammo id=\"2\" ammount=\"5\"/></basic_equip></map>"));
}

EntityFixture::~EntityFixture()
{
    // The game goes first, while the definitions its entities were made from still exist.
    game.shutdown();
    gGameParameters.clear();
}

bool EntityFixture::parseEquipment(const std::string& mapText)
{
    TiXmlDocument document;
    document.Parse(mapText.c_str());
    return game.parseMap(document);
}

EntityCreationParams EntityFixture::tankAt(const GLVector3<double>& position, int entityId)
{
    EntityCreationParams params;
    params.position = position;
    params.definitionId = 0;
    params.playerId = 0;
    params.entityId = entityId;
    return params;
}

EntityCreationParams EntityFixture::projectileOf(int definitionId, int entityId)
{
    EntityCreationParams params;
    params.definitionId = definitionId;
    params.playerId = 0;
    params.entityId = entityId;
    return params;
}

BonusBoxCreationParams EntityFixture::boxWith(bool withBonus, int entityId)
{
    BonusBoxCreationParams params;
    params.withBonus = withBonus;
    params.entityId = entityId;
    return params;
}
