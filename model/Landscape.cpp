/*
 * Owns a map's terrain and static objects and creates the objects from definitions or model names.
 * Both create methods make an entity, pick its id through chooseId and hand it to initAndAdd,
 * which either registers or deletes it. Registered entities sit in an owning list and in an id
 * map, which addEntity and clear update together.
 */
#include "model/Landscape.h"

#include "foundation/Log.h"
#include "model/LandscapeEntity.h"
#include "model/MapParams.h"
#include "model/TerrainBase.h"

#include <utility>
#include <vector>

Landscape::Landscape(const MapParams& map)
    : mMinBounds(map.min_x, map.min_y, map.min_z), mMaxBounds(map.max_x, map.max_y, map.max_z)
{
}

Landscape::~Landscape()
{
    // Runs before the members are destroyed, so the terrain still exists while the objects are
    // deleted.
    clear();
}

void Landscape::setTerrain(std::unique_ptr<TerrainBase> terrain)
{
    mTerrain = std::move(terrain);
}

int Landscape::chooseId(int wanted)
{
    if (wanted != kAutomaticId)
        return wanted;
    // Decrementing first makes -2 the first automatic id, since the counter starts at -1. The
    // counter is not reset by clear, so a reload continues with fresh ids.
    return --mNextAutomaticId;
}

bool Landscape::initAndAdd(LandscapeEntity* entity, int id, const GLVector3<double>& position,
                           const GLQuaternion& orientation)
{
    entity->setPosition(position);
    entity->setOrientation(orientation);
    entity->setId(id);
    // On failure the entity is in neither container yet, so deleting it here leaves no stale
    // pointer behind.
    if (!entity->init()) {
        gLog.warning() << "Failed one of object initializations!" << std::endl;
        delete entity;
        return false;
    }
    addEntity(entity);
    return true;
}

LandscapeEntity* Landscape::createEntity(int id, const LandEntityCreationParams& params)
{
    LandscapeEntity* const entity = new LandscapeEntity();
    entity->setType(params.definitionId);
    if (!initAndAdd(entity, chooseId(id), params.position, params.orientation))
        return nullptr;
    gLog.setLevel(Log::kTrace) << "created, id=" << params.definitionId;
    return entity;
}

LandscapeEntity* Landscape::createEntityByModel(const LandModelCreationParams& params)
{
    LandscapeEntity* const entity = new LandscapeEntity();
    entity->setDefinitionId(-1);
    entity->setModelName(params.modelName);
    if (!initAndAdd(entity, chooseId(params.id), params.position, params.orientation))
        return nullptr;
    gLog.setLevel(Log::kTrace) << "created, modelName=" << params.modelName;
    return entity;
}

void Landscape::addEntity(LandscapeEntity* entity)
{
    mEntities.push_back(entity);
    // A second entity with the same id takes over the map entry, while the list keeps both.
    mIds[entity->getId()] = entity;
}

void Landscape::clear()
{
    while (!mEntities.empty()) {
        LandscapeEntity* const entity = mEntities.front();
        mEntities.pop_front();
        // Reads the id from the entity, so it must come before the delete.
        mIds.erase(entity->getId());
        entity->releaseModel();
        delete entity;
    }
}

void Landscape::loadStaticObjects(const std::string& path)
{
    clear();
    std::vector<StaticObjectParams> objects;
    loadStaticObjectList(path, mTerrain.get(), objects);
    for (const StaticObjectParams& object : objects) {
        // readStaticObject leaves the model name unset when the file gives a definition id. The
        // results of both create calls are ignored, so an object that fails to initialise does not
        // stop the rest.
        if (object.modelName.empty()) {
            LandEntityCreationParams params;
            params.landscape = this;
            params.definitionId = object.definitionId;
            params.position = object.position;
            params.orientation = object.orientation;
            createEntity(kAutomaticId, params);
        } else {
            LandModelCreationParams params;
            params.modelName = object.modelName;
            params.position = object.position;
            params.orientation = object.orientation;
            createEntityByModel(params);
        }
    }
}
