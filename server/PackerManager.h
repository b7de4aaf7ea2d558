#pragma once

#include "protocol/SerializeManager.h"
#include "protocol/SerializeWorker.h"

#include <memory>

class GameServer;
class PackerManager;
class PlayerNetDataServer;
class WorldEntity;
struct CollisionRecord;

// Answers, for the player being packed, what his client needs to hear of.
class Confrontor {
public:
    virtual ~Confrontor();
    // The entity's present point differs from the last one the client got, or the client
    // never heard of the entity and it has a present point to announce it with.
    virtual bool changed(const WorldEntity& entity) = 0;
    // Recent enough in simulated time to be worth an explosion on the client.
    virtual bool isRecent(const CollisionRecord& record) = 0;
    virtual void setPlayer(int id) = 0;
    virtual void clearPlayer() = 0;
};

class BasicConfrontor : public Confrontor {
public:
    // Hits older than this (ms of simulated time) at the send are dropped unsent.
    static constexpr int kRecentCollisionMs = 50;

    explicit BasicConfrontor(PackerManager& manager);

    bool changed(const WorldEntity& entity) override;
    bool isRecent(const CollisionRecord& record) override;
    void setPlayer(int id) override;
    void clearPlayer() override;

private:
    PackerManager& mManager;
    int mPlayerIndex = -1;
};

// One part of the filling of a player's game state. Every packer lists itself with the
// manager for the whole of its life.
class PackerWorker : public SerializeWorker {
public:
    explicit PackerWorker(PackerManager& manager);

protected:
    PackerManager& manager() { return mManager; }

private:
    PackerManager& mManager;
};

// Fills each human player's game state with what his client does not know yet. The packers
// run for one player at a time, on the game thread, in the order of their listing (the
// reverse of their construction: see HistoryPacker).
class PackerManager : public SerializeManager {
public:
    PackerManager();
    ~PackerManager() override;

    // Builds the eleven packers (from the ORB start to its stop).
    void createPackers() { createWorkers(); }
    void freePackers() { destroyWorkers(); }

    // The player must have server network data.
    void packForPlayer(GameServer& game, int playerIndex, NETGameState& state);

    // While a player is packed: the game, the player's index and his network data.
    GameServer& game();
    int getPlayerIndex() const { return mPlayerIndex; }
    PlayerNetDataServer& client();
    Confrontor& confrontor() { return *mConfrontor; }

protected:
    std::unique_ptr<SerializeWorker> createAggregate() override;

private:
    std::unique_ptr<Confrontor> mConfrontor;
    GameServer* mGame = nullptr;
    PlayerNetDataServer* mClient = nullptr;
    int mPlayerIndex = -1;
};
