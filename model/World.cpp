/*
 * Creates, registers, finds and deletes the entities of a game. Creation builds the object, gives
 * it an id and pose, initialises it, ties it to its player or bonus, and registers it through
 * addEntity. Deletion looks the id up, checks the type, cuts those ties, releases the model and
 * ends in removeEntity. The entity list, the id map and the byte count describe the same set, so
 * they have to change together.
 */
#include "model/World.h"

#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/HistoryPoint.h"
#include "model/Landscape.h"
#include "model/ModelInstance.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Damage beyond this after a damage bonus is taken for an overflow and ignored.
const double kMaxScaledDamage = 9999999.0;

void warnFailedInit()
{
    gLog.warning() << "Failed one of object initializations!" << std::endl;
}

} // namespace

World::World(Game& game) : mGame(game)
{
    gLog.debug() << "new world created" << std::endl;
}

World::~World()
{
    // Each removal is announced to the game's task manager, so the game must still be usable when
    // its world is destroyed.
    cleanUp();
    mLandscape.reset();
    gLog.debug() << "World deleted" << std::endl;
}

bool World::chooseId(int wanted, int& id)
{
    // Zero asks for a fresh id; another value is taken as it is or refused, and does not move the
    // counter.
    if (wanted != 0) {
        if (mIds.count(wanted)) {
            gLog.warning() << "Entity id " << wanted << " is already in use." << std::endl;
            return false;
        }
        id = wanted;
        return true;
    }
    // Ids given explicitly earlier are passed over rather than handed out twice.
    while (mIds.count(mNextId))
        ++mNextId;
    // With the counter at 4 and ids 4 and 5 taken, this gives 6 and leaves 7. The counter has
    // moved on even if the entity then fails to initialise, so ids can have gaps.
    id = mNextId++;
    return true;
}

// Takes charge of the entity on failure: it is already deleted when this returns false, and the
// caller must not touch it. On success it is still unregistered until addEntity.
bool World::placeAndInit(WorldEntity* entity, const GLVector3<double>& position, const GLQuaternion& orientation,
                         int wantedId)
{
    int id = 0;
    if (!chooseId(wantedId, id)) {
        delete entity;
        return false;
    }
    entity->setPosition(position);
    entity->setOrientation(orientation);
    entity->setId(id);
    if (!entity->init()) {
        warnFailedInit();
        delete entity;
        return false;
    }
    return true;
}

Tank* World::createTank(const EntityCreationParams& params)
{
    gLog.debug() << "Creating tank for player " << params.playerId << std::endl;
    Tank* const tank = new Tank(mGame);
    // Has to come before placeAndInit, whose init call loads the model.
    tank->setParams(params.definitionId);
    if (!placeAndInit(tank, params.position, params.orientation, params.entityId))
        return nullptr;

    // The player is touched only after init has succeeded, so a failed tank leaves the player's
    // present one alone.
    Player* const player = mGame.getPlayer(params.playerId);
    tank->setOwner(player);
    tank->setTurretYaw(0.0);
    tank->setGunPitch(0.0);
    tank->locateWeaponNodes();
    player->tank = tank;
    // Registered last, so the tasks told by addEntity see a tank that already has its owner and
    // weapon nodes.
    addEntity(tank);
    gLog.debug() << "Creating tank for player " << params.playerId << " created " << std::endl;
    return tank;
}

Projectile* World::createProjectile(const EntityCreationParams& params)
{
    Player* const player = mGame.getPlayer(params.playerId);
    if (!player->tank)
        gLog.debug() << "Projectile assert plID: " << params.playerId << " projID: " << params.entityId << std::endl;

    Projectile* const projectile = new Projectile();
    projectile->setParams(params.definitionId);
    if (!placeAndInit(projectile, params.position, params.orientation, params.entityId))
        return nullptr;

    projectile->setOwner(player);
    if (player->tank) {
        // The cast drops the fraction: 33 damage at a factor of 1.5 is 49.5 and becomes 49. A
        // negative, oversized or not-a-number product leaves the damage unscaled.
        const double scaled = projectile->getDamage() * player->tank->getDamageFactor();
        if (scaled >= 0.0 && scaled <= kMaxScaledDamage)
            projectile->setDamage(static_cast<int>(scaled));
    }
    addEntity(projectile);

    const double speed = gGameParameters.getProjectileParams(params.definitionId).speed;
    // The projectile flies along its own x axis. Normalizing removes any length error of the
    // rotation, so that the speed is exactly the defined one.
    GLVector3<double> velocity = projectile->getOrientation().rotate(GLVector3<double>(1.0, 0.0, 0.0)).normalized() * speed;
    // The shooter's motion carries over: a speed of 100 fired straight ahead from a tank moving at
    // 10 becomes 110.
    if (player->tank)
        velocity += player->tank->getVelocity();
    projectile->setVelocity(velocity);
    projectile->setVelocityPending(true);
    return projectile;
}

BonusBox* World::createBonusBox(int bonusDefinitionId, const BonusBoxCreationParams& params)
{
    BonusBox* const box = new BonusBox();
    Bonus* const bonus = params.withBonus ? new Bonus(bonusDefinitionId) : nullptr;
    box->setDefinitionId(bonusDefinitionId);
    box->setModelName(gGameParameters.getBonusParams(bonusDefinitionId).model);
    if (!placeAndInit(box, params.position, params.orientation, params.entityId)) {
        // placeAndInit has deleted the box, but the bonus was not attached to it yet and must be
        // freed here; deleting null does nothing.
        delete bonus;
        return nullptr;
    }
    box->setBonus(bonus);
    addEntity(box);
    return box;
}

bool World::addEntity(WorldEntity* entity)
{
    // Tested before anything changes, so a refused entity leaves the list, the map and the byte
    // count as they were.
    if (mIds.count(entity->getId())) {
        gLog.warning() << "Entity id " << entity->getId() << " is already in use." << std::endl;
        return false;
    }
    mEntities.push_back(entity);
    // Measured once and kept with the id, so that removal subtracts the same number even if the
    // entity's size has changed since.
    const size_t bytes = entityBytes(*entity);
    mIds[entity->getId()] = IdEntry{entity, bytes};
    mEntityBytes += bytes;
    // Told last, when the entity can already be found by its id.
    mGame.getTaskManager().onEntityAdded(entity);
    return true;
}

void World::removeEntity(WorldEntity* entity)
{
    // Told first, while the entity is still alive and registered.
    mGame.getTaskManager().onEntityRemoved(entity);
    mEntities.remove(entity);
    // Counted as it was added: its model may be released by now.
    const auto found = mIds.find(entity->getId());
    if (found != mIds.end()) {
        // The count is unsigned; taking the smaller value keeps it from wrapping around below 0.
        mEntityBytes -= std::min(mEntityBytes, found->second.bytes);
        mIds.erase(found);
    }
    delete entity;
}

size_t World::entityBytes(const WorldEntity& entity)
{
    // What the allocator adds to each block, and the list's and the id map's nodes.
    constexpr size_t kOverhead = 16;
    // One list node and one map node, each reckoned as four pointers plus overhead: with 8-byte
    // pointers 2 * (32 + 16) = 96 bytes.
    constexpr size_t kListEntries = 2 * (4 * sizeof(void*) + kOverhead);
    size_t object = sizeof(WorldEntity);
    switch (entity.getTypeCode()) {
    case kEntityTank: object = sizeof(Tank); break;
    case kEntityProjectile: object = sizeof(Projectile); break;
    // The bonus is counted whether or not the box carries one.
    case kEntityBonusBox: object = sizeof(BonusBox) + sizeof(Bonus); break;
    default: break;
    }
    // Counts a full ring of tank points for each type of entity, so the estimate does not depend
    // on how much history has gathered.
    const size_t history = WorldEntity::kHistoryLength * (sizeof(TanksHistoryPoint) + kOverhead);
    const ModelInstance* const model = entity.getModelInstance();
    return object + kOverhead + history + kListEntries + (model ? model->heldBytes() : 0);
}

WorldEntity* World::getEntity(int id) const
{
    const auto found = mIds.find(id);
    if (found == mIds.end()) {
        // Only a trace message, since the caller decides whether a missing id matters; the
        // deletion paths add their own warning.
        gLog.setLevel(Log::kTrace) << "Entity with id = " << id << " not found.";
        return nullptr;
    }
    if (!found->second.entity)
        dieWithError("Critical internal error. NULL MUST NOT BE here.\n");
    return found->second.entity;
}

WorldEntity* World::lookupForDeletion(int id, int typeCode, const char* notFound, const char* wrongType) const
{
    WorldEntity* const entity = getEntity(id);
    if (!entity) {
        gLog.warning() << notFound << std::endl;
        return nullptr;
    }
    // This check is what makes the static casts in deleteTank and deleteBonusBox valid.
    if (entity->getTypeCode() != typeCode) {
        gLog.warning() << wrongType << std::endl;
        return nullptr;
    }
    return entity;
}

bool World::deleteTank(int id)
{
    Tank* const tank = static_cast<Tank*>(
        lookupForDeletion(id, kEntityTank, "Tank lookup NOT successfull!", "Tank lookup - NOT Tank!"));
    if (!tank)
        return false;
    Player* const owner = tank->getOwner();
    gLog.debug() << "Deleting tank for player " << (owner ? owner->id : -1) << " tank id " << id << std::endl;
    // Compared by id, so that a player who has meanwhile been given another tank keeps it.
    if (owner && owner->tank && owner->tank->getId() == id)
        owner->tank = nullptr;
    tank->releaseModel();
    removeEntity(tank);
    return true;
}

bool World::deleteProjectile(int id)
{
    WorldEntity* const projectile = lookupForDeletion(id, kEntityProjectile, "Projectile lookup NOT successfull!",
                                                      "Projectile lookup - NOT Projectile!");
    if (!projectile)
        return false;
    projectile->releaseModel();
    removeEntity(projectile);
    return true;
}

bool World::deleteBonusBox(int id, bool deleteBonus)
{
    BonusBox* const box = static_cast<BonusBox*>(lookupForDeletion(
        id, kEntityBonusBox, "Bonus Box lookup NOT successfull!", "Bonus Box lookup - NOT Bonus Box!"));
    if (!box)
        return false;
    if (deleteBonus && box->getBonus()) {
        delete box->getBonus();
        // Cleared so that the box does not point to a deleted bonus while removeEntity announces
        // it to the tasks.
        box->setBonus(nullptr);
    }
    box->releaseModel();
    removeEntity(box);
    return true;
}

bool World::deleteObject(int id)
{
    WorldEntity* const entity = getEntity(id);
    if (!entity) {
        gLog.warning() << "Object lookup NOT successfull!" << std::endl;
        return false;
    }
    switch (entity->getTypeCode()) {
    case kEntityProjectile:
        return deleteProjectile(id);
    case kEntityTank:
        return deleteTank(id);
    case kEntityBonusBox:
        // A picked-up box has handed its bonus on; one that still carries it (gone off the
        // map, say) is the bonus's only owner.
        return deleteBonusBox(id, true);
    default:
        gLog.warning() << "Object has unknown or bad type!" << std::endl;
        return false;
    }
}

void World::cleanUp()
{
    // The ids are copied first because deleteObject takes entities out of mEntities, which would
    // invalidate an iterator running over it.
    std::vector<int> ids;
    ids.reserve(mEntities.size());
    for (const WorldEntity* entity : mEntities)
        ids.push_back(entity->getId());
    for (const int id : ids)
        deleteObject(id);
    mEntities.clear();
    mIds.clear();
    mEntityBytes = 0;
    if (mLandscape)
        mLandscape->clear();
    gLog.debug() << "World cleaned up" << std::endl;
}

void World::resetLandscape()
{
    // The old landscape is freed before the new one is built, so the two are not in memory
    // together.
    mLandscape.reset();
    mLandscape.reset(new (std::nothrow) Landscape(mGame.getMapParams()));
    if (!mLandscape)
        dieWithError("Load map failed");
}
