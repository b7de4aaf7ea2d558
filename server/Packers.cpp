/*
 * Fills the parts of one player's message by comparing the game with the record of what his client
 * was already sent. The packers for players share the known players and those for entities the
 * known entities, and whoever reports a difference updates that record in the same step. The
 * record therefore advances when a message is packed, not when the client receives it, and the
 * next message carries just what changed since. Collisions and commands are taken from queues in
 * the client's network data instead.
 */
#include "server/Packers.h"

#include "foundation/Log.h"
#include "model/Player.h"
#include "model/World.h"
#include "model/WorldEntity.h"
#include "protocol/SequenceHelpers.h"
#include "server/CollisionRecord.h"
#include "server/GamePlaySettings.h"
#include "server/GameServer.h"
#include "server/PlayerNetDataServer.h"

#include <string>
#include <vector>

namespace {

void appendId(NETIdSeq& sequence, int id)
{
    const CORBA::ULong index = sequence.length();
    // Setting a greater length keeps the existing elements, and the old length is the index of the
    // new one: with three ids the length becomes 4 and the id goes to index 3.
    sequence.length(index + 1);
    sequence[index] = id;
}

void appendText(NETStringSeq& sequence, const std::string& text)
{
    const CORBA::ULong index = sequence.length();
    sequence.length(index + 1);
    // A CORBA string element copies the text when assigned from a const char*, so the message does
    // not depend on the caller's string.
    sequence[index] = text.c_str();
}

// A changed entity is sent with its present point, so it must have one.
const HistoryPoint& requirePresentPoint(const WorldEntity& entity)
{
    const HistoryPoint* const point = entity.getCurrentHistoryPoint();
    if (!point)
        dieWithError("No present point (worldentity id: " + std::to_string(entity.getId()) + ")");
    return *point;
}

// The result points into the list itself, so writing through it updates the client's record. It
// stays valid while other players are added or erased.
KnownPlayer* findKnownPlayer(std::list<KnownPlayer>& known, int id)
{
    for (KnownPlayer& player : known) {
        if (player.id == id)
            return &player;
    }
    return nullptr;
}

// Compares the same fields that PlayersPacker copies into the record. A field compared here but
// not copied there would be sent again in later messages; one copied but not compared would not
// trigger an update.
bool differs(const KnownPlayer& known, const Player& player)
{
    return known.kills != player.kills || known.deaths != player.deaths || known.score != player.score
        || known.slot != player.slot || known.name != player.name || known.ready != player.ready;
}

} // namespace

void ConditionStatusPacker::process(NETGameState& state)
{
    if (manager().client().getMessageCounter() % kEveryNthMessage != 0)
        return;
    GamePlaySettings* const rules = manager().game().getGamePlaySettings();
    if (!rules)
        return;
    for (const ConditionStatus& status : rules->getConditionStatus()) {
        NETConditionStatus& record = appendElement(state.conditionStatuses);
        record.conditionName = status.name.c_str();
        record.limit = status.limit;
        record.current = status.current;
    }
}

void StateOfGamePacker::process(NETGameState& state)
{
    // Set before the early returns, so that a game without settings also reports "no change".
    state.stateOfGame = -1;
    const GamePlaySettings* const rules = manager().game().getGamePlaySettings();
    if (!rules)
        return;
    PlayerNetDataServer& client = manager().client();
    const int matchState = rules->getState();
    if (matchState == client.getLastMatchState())
        return;
    state.stateOfGame = matchState;
    client.setLastMatchState(matchState);
}

void GameStateNumberPacker::process(NETGameState& state)
{
    state.gameStateNumber = manager().client().takeMessageNumber();
}

void DeletedPlayersPacker::process(NETGameState& state)
{
    const GameServer& game = manager().game();
    std::list<KnownPlayer>& known = manager().client().getKnownPlayers();
    for (auto player = known.begin(); player != known.end();) {
        if (game.isValidPlayer(player->id)) {
            // The iterator moves on here only for a player who stays; for one who goes, erase()
            // returns the next position, as the old iterator is no longer valid.
            ++player;
            continue;
        }
        appendId(state.deletedPlayers, player->id);
        player = known.erase(player);
    }
}

void NewPlayersPacker::process(NETGameState& state)
{
    GameServer& game = manager().game();
    std::list<KnownPlayer>& known = manager().client().getKnownPlayers();
    for (const int id : game.getPlayerIds()) {
        if (findKnownPlayer(known, id))
            continue;
        const Player& player = *game.getPlayer(id);
        NETNewPlayer& record = appendElement(state.newPlayers);
        record.playerId = id;
        record.playerName = player.name.c_str();
        // Just the id and name are recorded. PlayersPacker runs after this one, so scores, a slot
        // or a ready flag that differ from the defaults of KnownPlayer follow in the same message.
        KnownPlayer fresh;
        fresh.id = id;
        fresh.name = player.name;
        known.push_back(fresh);
    }
}

void PlayersPacker::process(NETGameState& state)
{
    GameServer& game = manager().game();
    std::list<KnownPlayer>& known = manager().client().getKnownPlayers();
    for (const int id : game.getPlayerIds()) {
        KnownPlayer* const record = findKnownPlayer(known, id);
        const Player& player = *game.getPlayer(id);
        // A player without a record is skipped, since the client has to be told of him by
        // NewPlayersPacker first.
        if (!record || !differs(*record, player))
            continue;
        NETPlayer& changed = appendElement(state.changedPlayers);
        changed.playerName = player.name.c_str();
        changed.playerId = id;
        changed.deaths = player.deaths;
        changed.kills = player.kills;
        changed.score = player.score;
        changed.slot = player.slot;
        changed.ready = player.ready;
        // Brings the record level with what was just sent; otherwise differs() would report the
        // same change for the next message too.
        record->name = player.name;
        record->kills = player.kills;
        record->deaths = player.deaths;
        record->score = player.score;
        record->slot = player.slot;
        record->ready = player.ready;
    }
}

void DeletedObjectsPacker::process(NETGameState& state)
{
    const World* const world = manager().game().getWorld();
    // Without a world nothing is reported and the known entities stay as they are, so their
    // removal is still reported once there is a world to look them up in.
    if (!world)
        return;
    const std::vector<int> gone = manager().client().getKnownEntities().forgetIf(
        [world](const KnownEntity& entity) { return world->getEntity(entity.id) == nullptr; });
    for (const int id : gone)
        appendId(state.deletedObjects, id);
}

void NewObjectsPacker::process(NETGameState& state)
{
    const World* const world = manager().game().getWorld();
    if (!world)
        return;
    KnownEntities& known = manager().client().getKnownEntities();
    Confrontor& confrontor = manager().confrontor();
    for (WorldEntity* const entity : world->getEntities()) {
        // For an entity the client does not know, changed() means that it has a present point, so
        // one without a point waits for a later message. Known entities that moved are left to
        // HistoryPacker.
        if (!confrontor.changed(*entity) || known.find(entity->getId()))
            continue;
        const HistoryPoint& present = requirePresentPoint(*entity);
        entity->packNewObject(state);
        // The record keeps a clone, because later comparisons need the point as it was sent,
        // whatever becomes of the entity's own.
        known.add(entity->getId(), present.clone());
    }
}

void CollisionsPacker::process(NETGameState& state)
{
    Confrontor& confrontor = manager().confrontor();
    for (const CollisionRecord& collision : manager().client().takeCollisions()) {
        // A hit that is too old is skipped for good, not kept for the next message.
        if (!confrontor.isRecent(collision))
            continue;
        NETCollision& record = appendElement(state.collisions);
        record.projectileId = collision.projectileId;
        record.hitEntityId = collision.entityId;
        record.posX = static_cast<float>(collision.position.x);
        record.posY = static_cast<float>(collision.position.y);
        record.posZ = static_cast<float>(collision.position.z);
        record.normalX = static_cast<float>(collision.normal.x);
        record.normalY = static_cast<float>(collision.normal.y);
        record.normalZ = static_cast<float>(collision.normal.z);
    }
}

void CommandPacker::process(NETGameState& state)
{
    for (const std::string& command : manager().client().takeCommands())
        appendText(state.commands, command);
}

// The base class is constructed first, so this packer is listed before its members, which follow
// in the order of their declaration in the class, whatever the order written here. As the packers
// run in reverse, ConditionStatusPacker goes first and this one last; moving a member's
// declaration changes the order of the run.
HistoryPacker::HistoryPacker(PackerManager& manager)
    : PackerWorker(manager),
      mCommandPacker(manager),
      mCollisionsPacker(manager),
      mNewObjectsPacker(manager),
      mDeletedObjectsPacker(manager),
      mPlayersPacker(manager),
      mNewPlayersPacker(manager),
      mDeletedPlayersPacker(manager),
      mGameStateNumberPacker(manager),
      mStateOfGamePacker(manager),
      mConditionStatusPacker(manager)
{
}

void HistoryPacker::process(NETGameState& state)
{
    const World* const world = manager().game().getWorld();
    if (!world)
        return;
    KnownEntities& known = manager().client().getKnownEntities();
    Confrontor& confrontor = manager().confrontor();
    for (const WorldEntity* const entity : world->getEntities()) {
        KnownEntity* const record = known.find(entity->getId());
        // An entity announced earlier in this run already has its present point on record, so
        // changed() is false for it here.
        if (!record || !confrontor.changed(*entity))
            continue;
        const HistoryPoint& present = requirePresentPoint(*entity);
        // One point for each entity goes out, the present one; positions passed through since the
        // last message are not sent.
        present.pack(state);
        record->point = present.clone();
    }
}
