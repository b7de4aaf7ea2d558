/*
 * Holds the context in which one player's game state is filled and judges which entities and hits
 * are news to him. packForPlayer() stores the game, the player's index and his network data, then
 * runs the workers, which fetch that context back through game() and client(). Outside such a run
 * both pointers are null, and asking for them is fatal.
 */
#include "server/PackerManager.h"

#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "model/WorldEntity.h"
#include "server/CollisionRecord.h"
#include "server/GameServer.h"
#include "server/Packers.h"
#include "server/PlayerNetDataServer.h"

Confrontor::~Confrontor() = default;

BasicConfrontor::BasicConfrontor(PackerManager& manager) : mManager(manager)
{
}

bool BasicConfrontor::changed(const WorldEntity& entity)
{
    const HistoryPoint* const present = entity.getCurrentHistoryPoint();
    const KnownEntity* const known = mManager.client().getKnownEntities().find(entity.getId());
    // A known entity without a stored point is judged like an unknown one: it counts as changed
    // once it has a present point.
    if (!known || !known->point)
        return present != nullptr;
    return !present || !present->equals(*known->point);
}

bool BasicConfrontor::isRecent(const CollisionRecord& record)
{
    // The limit is inclusive: a span of exactly 50 still counts.
    return gameTimeSpan(record.time, gGameClock.simulationTime) <= kRecentCollisionMs;
}

void BasicConfrontor::setPlayer(int id)
{
    mPlayerIndex = id;
}

void BasicConfrontor::clearPlayer()
{
    mPlayerIndex = -1;
}

PackerWorker::PackerWorker(PackerManager& manager) : SerializeWorker(manager), mManager(manager)
{
}

PackerManager::PackerManager() : mConfrontor(std::make_unique<BasicConfrontor>(*this))
{
}

// The packers reach back into the manager, so they go while it is whole.
PackerManager::~PackerManager()
{
    destroyWorkers();
}

void PackerManager::packForPlayer(GameServer& game, int playerIndex, NETGameState& state)
{
    PlayerNetDataServer* const client = serverNetData(*game.getPlayer(playerIndex));
    if (!client)
        dieWithError("Player " + std::to_string(playerIndex) + " has no connection to pack for");

    mConfrontor->setPlayer(playerIndex);
    mGame = &game;
    mClient = client;
    mPlayerIndex = playerIndex;
    // The context must be complete before this call and is cleared after it, so that a later
    // game() or client() cannot return the previous player's data.
    run(state);
    mPlayerIndex = -1;
    mClient = nullptr;
    mGame = nullptr;
    mConfrontor->clearPlayer();
}

GameServer& PackerManager::game()
{
    if (!mGame)
        dieWithError("Packing without a player being packed");
    return *mGame;
}

PlayerNetDataServer& PackerManager::client()
{
    if (!mClient)
        dieWithError("Packing without a player being packed");
    return *mClient;
}

std::unique_ptr<SerializeWorker> PackerManager::createAggregate()
{
    return std::make_unique<HistoryPacker>(*this);
}
