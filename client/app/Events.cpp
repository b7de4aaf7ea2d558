/*
 * Applies the changes received from the server to the game's world and players, or passes them on
 * to the target. Events that name an entity, player or definition look it up only in apply(),
 * since events applied before may have added or removed it, and change nothing when a check fails.
 * Points are gathered per state: an entity change pushes a point and marks its entity updated,
 * then EvWorldUpdateEnd repeats the last point of the unmarked entities and clears the marks. It
 * must therefore follow the points of its state.
 */
#include "client/app/Events.h"

#include "client/app/ServerInput.h"
#include "foundation/Log.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"

#include <cstring>
#include <utility>

namespace {

// Entity ids the server hands out count up from 1; 0 and below would ask the world for an
// id of its own choosing.
bool isReceivableEntityId(int id)
{
    return id > 0;
}

// A new entity needs an id nobody has, and room in the world, by count and by memory.
bool isRoomForEntity(const World& world, int id)
{
    return isReceivableEntityId(id) && !world.getEntity(id) && world.getEntities().size() < kMaxReceivedEntities &&
           world.getEntityBytes() < kMaxReceivedEntityBytes;
}

// Counted afresh from the entity list at each call, so there is no counter to keep in step with
// deletions.
size_t countTanks(const World& world)
{
    size_t tanks = 0;
    for (const WorldEntity* entity : world.getEntities())
        tanks += entity->getTypeCode() == kEntityTank ? 1 : 0;
    return tanks;
}

// Errors of what a server sent come in floods when the server is broken or hostile: each
// cause is logged once per interval, with the number of the others.
bool reportServerError(const char* cause, std::string& note)
{
    // On false the note stays untouched and the caller logs nothing; on true it holds the text
    // about the suppressed errors, for the end of the caller's line.
    int notLogged = 0;
    if (!admitServerFault(cause, notLogged))
        return false;
    note = notLoggedNote(notLogged);
    return true;
}

// kMaxPlayerId is itself a usable id. The range is tested first, so isValidPlayer() is asked only
// about ids within it.
bool isFreePlayerSlot(const Game& game, int id)
{
    return id >= 0 && id <= Game::kMaxPlayerId && !game.isValidPlayer(id);
}

template <typename Table>
bool isDefinitionId(const Table& table, int id)
{
    // With 3 definitions the ids 0 to 2 pass and 3 fails. The -1 of an unset field fails the first
    // test, before the cast would turn it into a huge unsigned number.
    return id >= 0 && static_cast<size_t>(id) < table.size();
}

// Pushes a point the same way as a received one and marks the entity as updated.
void takePoint(WorldEntity& entity, std::unique_ptr<HistoryPoint> point)
{
    entity.setCurrentHistoryPoint(std::move(point));
    entity.pushHistory();
    // The mark keeps EvWorldUpdateEnd from giving this entity a second point for the same state.
    entity.setUpdated(true);
}

// The world may be null here: callers fill the params before they act on their checks, and use
// them only when those passed.
EntityCreationParams creationParams(World* world, const NewObjectFields& fields)
{
    EntityCreationParams params;
    params.world = world;
    params.position = fields.position;
    params.orientation = fields.orientation;
    params.definitionId = fields.definitionId;
    params.playerId = fields.playerId;
    params.entityId = fields.entityId;
    return params;
}

} // namespace

ClientEventTarget::~ClientEventTarget() = default;

EvBasicWorldEntityChanged::EvBasicWorldEntityChanged(ClientEventTarget& target, int entityId, int timeStamp,
                                                     std::unique_ptr<HistoryPoint> point)
    : ClientEvent(target), mEntityId(entityId), mTimeStamp(timeStamp), mPoint(std::move(point))
{
}

// The point is handed on as a plain HistoryPoint; apply() finds out by dynamic_cast that it is a
// tank's.
EvTankWorldEntityChanged::EvTankWorldEntityChanged(ClientEventTarget& target, int entityId, int timeStamp,
                                                   std::unique_ptr<TanksHistoryPoint> point)
    : EvBasicWorldEntityChanged(target, entityId, timeStamp, std::move(point))
{
}

// Works once per event: on success the point moves into the entity, and point() returns null
// afterwards.
void EvBasicWorldEntityChanged::apply()
{
    World* const world = mTarget.eventGame().getWorld();
    // A missing world is treated like an unknown entity, so both end in the same error below.
    WorldEntity* const entity = world ? world->getEntity(mEntityId) : nullptr;
    std::string note;
    if (!entity) {
        if (reportServerError("point of an unknown entity", note))
            gLog.error() << "Almost FATAL: processing entity change to non-existing entity!!!" << note << std::endl;
        return;
    }
    // A tank takes only tank points and other entities only plain ones; a mismatch would
    // leave the tank without its aim and weapon.
    const auto* const tankPoint = dynamic_cast<const TanksHistoryPoint*>(mPoint.get());
    // True when exactly one of the two is a tank's: a plain point for a tank, or a tank point for
    // a projectile or box.
    if ((tankPoint != nullptr) != (entity->getTypeCode() == kEntityTank)) {
        if (reportServerError("point of the wrong kind", note))
            gLog.error() << "History point of the wrong kind for entity " << mEntityId << note << std::endl;
        return;
    }
    // The tank would look its weapon up in our table with every aim.
    if (tankPoint && tankPoint->weaponId != -1 && !isDefinitionId(gGameParameters.weapons(), tankPoint->weaponId)) {
        // With 5 weapons in the table an id of 5 ends here, while 4 passes. So does -1, which
        // skips the table check.
        if (reportServerError("point with an unknown weapon", note))
            gLog.error() << "Invalid weapon id " << tankPoint->weaponId << " in a point of entity " << mEntityId
                         << note << std::endl;
        return;
    }
    // Id and time are written before the hand-over, because mPoint is empty after it.
    mPoint->entityId = mEntityId;
    mPoint->time = mTimeStamp;
    takePoint(*entity, std::move(mPoint));
}

void EvWorldUpdateEnd::apply()
{
    World* const world = mTarget.eventGame().getWorld();
    if (!world)
        return;
    // If a state brought points for entities 3 and 5 but not for 7, then 7 gets a copy of its last
    // point, and all three leave the loop unmarked. An entity that has no point yet gets none.
    for (WorldEntity* entity : world->getEntities()) {
        if (!entity->isUpdated() && entity->getCurrentHistoryPoint())
            takePoint(*entity, entity->getCurrentHistoryPoint()->clone());
        // Must come after takePoint(), which sets the mark; otherwise a repeated entity would
        // count as updated in the next state and miss its point there.
        entity->setUpdated(false);
    }
}

void EvNewTank::apply()
{
    Game& game = mTarget.eventGame();
    World* const world = game.getWorld();
    // The world is tested first because the later checks dereference it. The owner must already be
    // known, so a player's EvNewPlayer has to be applied before his tank's event.
    const bool valid = world && isRoomForEntity(*world, mFields.entityId) &&
                       countTanks(*world) < kMaxReceivedTanks &&
                       isDefinitionId(gGameParameters.tanks(), mFields.definitionId) &&
                       game.isValidPlayer(mFields.playerId);
    const EntityCreationParams params = creationParams(world, mFields);
    std::string note;
    // createTank() runs only when the checks passed, and the error report is asked for only after
    // a failure, so a tank that was created uses up no log interval.
    if ((!valid || !world->createTank(params)) && reportServerError("tank not created", note))
        gLog.error() << "Error creating tank! ( ID: " << mFields.entityId << " )" << note << std::endl;
}

void EvNewProjectile::apply()
{
    Game& game = mTarget.eventGame();
    World* const world = game.getWorld();
    // Projectiles have no limit of their own as tanks do; they share the general room for
    // entities.
    const bool valid = world && isRoomForEntity(*world, mFields.entityId) &&
                       isDefinitionId(gGameParameters.projectiles(), mFields.definitionId) &&
                       game.isValidPlayer(mFields.playerId);
    const EntityCreationParams params = creationParams(world, mFields);
    std::string note;
    if ((!valid || !world->createProjectile(params)) && reportServerError("projectile not created", note))
        gLog.error() << "Error creating projectile! ( ID: " << mFields.entityId << " )" << note << std::endl;
}

EvNewBonusBox::EvNewBonusBox(ClientEventTarget& target, const GLVector3<double>& position,
                             const GLQuaternion& orientation, int bonusDefinitionId, int entityId)
    : ClientEvent(target), mPosition(position), mOrientation(orientation), mBonusDefinitionId(bonusDefinitionId),
      mEntityId(entityId)
{
}

void EvNewBonusBox::apply()
{
    World* const world = mTarget.eventGame().getWorld();
    // A box has no owner, so no player is checked. Its definition id goes to createBonusBox()
    // beside the params, not inside them.
    const bool valid =
        world && isRoomForEntity(*world, mEntityId) && isDefinitionId(gGameParameters.bonuses(), mBonusDefinitionId);
    BonusBoxCreationParams params;
    params.world = world;
    params.position = mPosition;
    params.orientation = mOrientation;
    params.entityId = mEntityId;
    params.withBonus = false;
    std::string note;
    if ((!valid || !world->createBonusBox(mBonusDefinitionId, params)) && reportServerError("box not created", note))
        gLog.error() << "Error creating bonus box! ( ID: " << mEntityId << " )" << note << std::endl;
}

void EvDeletedObj::apply()
{
    World* const world = mTarget.eventGame().getWorld();
    std::string note;
    if (!world || !world->getEntity(mEntityId)) {
        // The world would only warn once more; a flood of such deletions logs now and then.
        if (reportServerError("deletion of an unknown entity", note)) {
            // Both lines belong to one admitted report, so only the first carries the note.
            gLog.error() << "Error deleting object! No such object! ( ID: " << mEntityId << " )" << note << std::endl;
            gLog.error() << "Error deleting object! ( ID: " << mEntityId << " )" << std::endl;
        }
        return;
    }
    // The entity exists here, so a refusal by the world is a different cause and is limited
    // separately from unknown ids.
    if (!world->deleteObject(mEntityId) && reportServerError("entity not deleted", note))
        gLog.error() << "Error deleting object! ( ID: " << mEntityId << " )" << note << std::endl;
}

void EvNewCollision::apply()
{
    World* const world = mTarget.eventGame().getWorld();
    WorldEntity* const entity = world ? world->getEntity(mRecord.projectileId) : nullptr;
    // Dropped without an error line. A hit must be applied before the deletion of its projectile,
    // or there is no definition to take the explosion from.
    if (!entity)
        return;
    if (entity->getTypeCode() != kEntityProjectile) {
        std::string note;
        if (reportServerError("collision of no projectile", note))
            gLog.error() << "Explosion caused by non projectile?" << note << std::endl;
        return;
    }
    const int definitionId = entity->getDefinitionId();
    if (definitionId == -1)
        return;
    // Keeps getProjectileParams() from being called with an id outside the table.
    if (!isDefinitionId(gGameParameters.projectiles(), definitionId))
        return;
    const ProjectileParams& params = gGameParameters.getProjectileParams(definitionId);
    // A hitEntityId of -1 picks the ground explosion, 12 the entity one. The chosen id may be
    // negative; GameClient::startExplosion() then shows nothing.
    const int explosionId = mRecord.hitEntityId == -1 ? params.explosion_hit_ground_id : params.explosion_hit_entity_id;
    const GLVector3<float> position(static_cast<float>(mRecord.position.x), static_cast<float>(mRecord.position.y),
                                    static_cast<float>(mRecord.position.z));
    const GLVector3<float> normal(static_cast<float>(mRecord.normal.x), static_cast<float>(mRecord.normal.y),
                                  static_cast<float>(mRecord.normal.z));
    mTarget.startExplosion(explosionId, position, normal);
}

void EvNewPlayer::apply()
{
    Game& game = mTarget.eventGame();
    std::string note;
    // An id already in use is refused, so a repeated event can't replace an existing player's
    // record.
    if (!isFreePlayerSlot(game, mPlayerId) || game.getPlayers().size() >= kMaxReceivedPlayers) {
        if (reportServerError("new player refused", note))
            gLog.error() << "Invalid new player ID " << mPlayerId << note << std::endl;
        return;
    }
    // Only the name is known yet; the scores, slot and ready flag keep their initial values until
    // an EvPlayerChanged arrives.
    Player player;
    player.name = mName;
    game.addPlayer(std::move(player), mPlayerId);
}

EvPlayerChanged::EvPlayerChanged(ClientEventTarget& target, int playerId, int kills, int deaths, int score, int slot,
                                 const std::string& name, bool ready)
    : ClientEvent(target), mPlayerId(playerId), mKills(kills), mDeaths(deaths), mScore(score), mSlot(slot),
      mName(name), mReady(ready)
{
}

void EvPlayerChanged::apply()
{
    Game& game = mTarget.eventGame();
    if (!game.isValidPlayer(mPlayerId)) {
        std::string note;
        if (reportServerError("change of an unknown player", note))
            gLog.error() << "Invalid player ID to process. " << note << std::endl;
        return;
    }
    Player* const player = game.getPlayer(mPlayerId);
    // These are totals that replace the old values, not increments, so applying the same change
    // twice gives the same record.
    player->kills = mKills;
    player->deaths = mDeaths;
    player->score = mScore;
    player->slot = mSlot;
    player->name = mName;
    player->ready = mReady;
}

void EvDeletedPlayer::apply()
{
    Game& game = mTarget.eventGame();
    // An unknown id from the wire must not take the program down with it.
    if (!game.isValidPlayer(mPlayerId)) {
        std::string note;
        if (reportServerError("removal of an unknown player", note))
            gLog.error() << "Invalid player ID to remove " << mPlayerId << note << std::endl;
        return;
    }
    // The player's tank and shots may outlive him by a state; they must not keep his record.
    Player* const player = game.getPlayer(mPlayerId);
    // Without a world there are no owners to clear, and the player is still removed below.
    if (World* const world = game.getWorld()) {
        // Entities that are neither tanks nor projectiles fail both casts and are left alone.
        for (WorldEntity* entity : world->getEntities()) {
            if (auto* tank = dynamic_cast<Tank*>(entity)) {
                if (tank->getOwner() == player)
                    tank->setOwner(nullptr);
            } else if (auto* projectile = dynamic_cast<Projectile*>(entity)) {
                if (projectile->getOwner() == player)
                    projectile->setOwner(nullptr);
            }
        }
    }
    // Comes last: the loop above compares owners with the address of this record.
    game.removePlayer(mPlayerId);
}

void EvStateOfGame::apply()
{
    mTarget.setStateOfGame(mState);
}

void EvConditionStatusList::apply()
{
    mTarget.setConditionStatuses(mStatuses);
}

void EvCommand::apply()
{
    // Only handed over here, not run. GameClient may still drop the line when too many arrive,
    // except for "reconnect" and lines that begin with "pause ".
    mTarget.queueServerCommand(mLine);
}

EvDebugData::EvDebugData(ClientEventTarget& target, const char* text, int value1, int value2)
    : ClientEvent(target), mText(new char[kTextSize]), mValue1(value1), mValue2(value2)
{
    // Copies the full 1024 bytes whatever the length of the string, so the caller's buffer must be
    // at least that long. A terminating null is not added.
    std::memcpy(mText.get(), text, kTextSize);
}
