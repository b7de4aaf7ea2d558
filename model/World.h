#pragma once

#include "model/EntityCreationParams.h"

#include <list>
#include <memory>
#include <unordered_map>

class BonusBox;
class Game;
class Landscape;
class Projectile;
class Tank;
class WorldEntity;

// The movable entities of one game by id, and the Landscape of its map. The world owns its
// entities; every one added or removed is announced to the game's tasks.
//
// The server creates entities with new ids (counting up from 1); the client creates the same
// entities under the ids the server gave. An id in use is never given to a second entity.
class World {
public:
    explicit World(Game& game);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Each gives null when the entity cannot be made: its model fails, or its id is in use.
    Tank* createTank(const EntityCreationParams& params);
    Projectile* createProjectile(const EntityCreationParams& params);
    BonusBox* createBonusBox(int bonusDefinitionId, const BonusBoxCreationParams& params);

    // False (the entity not taken) when its id is in use.
    bool addEntity(WorldEntity* entity);
    // Tells the tasks, then deletes the entity.
    void removeEntity(WorldEntity* entity);
    WorldEntity* getEntity(int id) const;

    bool deleteTank(int id);
    bool deleteProjectile(int id);
    // The box's bonus goes with it only when asked: otherwise it may belong to a tank by now.
    bool deleteBonusBox(int id, bool deleteBonus);
    bool deleteObject(int id);

    // Removes every entity and every static object; ids are not handed out again.
    void cleanUp();
    // A new empty landscape with the boundaries of the game's map.
    void resetLandscape();

    // Server only.
    WorldEntity* entityAt(std::list<WorldEntity*>::const_iterator position) const;
    // Marks the player's tanks and projectiles destroyed, for the simulation to remove.
    void removePlayerObjects(int playerId);

    Landscape* getLandscape() const { return mLandscape.get(); }
    // In order of addition.
    const std::list<WorldEntity*>& getEntities() const { return mEntities; }
    // About what the entities hold in memory, their own model trees among it.
    size_t getEntityBytes() const { return mEntityBytes; }
    // About what one entity holds: the object, its history points, its model instance and its
    // entries in the world's lists.
    static size_t entityBytes(const WorldEntity& entity);
    int getNextId() const { return mNextId; }

private:
    // The id an entity asking for wanted gets; false when wanted is in use.
    bool chooseId(int wanted, int& id);
    // Sets the pose and id and loads the model; false (the entity deleted) when it fails.
    bool placeAndInit(WorldEntity* entity, const GLVector3<double>& position, const GLQuaternion& orientation,
                      int wantedId);
    // The entity of the id when it has the type; warnings name what failed.
    WorldEntity* lookupForDeletion(int id, int typeCode, const char* notFound, const char* wrongType) const;

    Game& mGame;
    std::unique_ptr<Landscape> mLandscape;
    std::list<WorldEntity*> mEntities;
    struct IdEntry {
        WorldEntity* entity;
        // What the entity was counted with in mEntityBytes.
        size_t bytes;
    };
    std::unordered_map<int, IdEntry> mIds;
    size_t mEntityBytes = 0;
    int mNextId = 1;
};
