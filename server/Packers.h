#pragma once

#include "server/PackerManager.h"

// The eleven packers of a player's game state. Each fills one part of the message from the
// game and from what the player's client was sent before (PlayerNetDataServer).
//
// They all have the default priority, so they run in the reverse of their construction
// (HistoryPacker first, ConditionStatusPacker last), and the later ones rely on it:
// ConditionStatusPacker sees the message counter before GameStateNumberPacker advances it,
// and an entity that NewObjectsPacker announces is already known when HistoryPacker looks,
// so it gets no history point in the same message.

// Every map-end condition, in messages numbered a multiple of 20.
class ConditionStatusPacker : public PackerWorker {
public:
    static constexpr int kEveryNthMessage = 20;
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// The match state when it changed since the client last heard it, else -1.
class StateOfGamePacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

class GameStateNumberPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// Players the client knew whose slot is empty now.
class DeletedPlayersPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

class NewPlayersPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// Known players whose name, scores, slot or ready flag changed.
class PlayersPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// Entities the client knew that are gone from the world.
class DeletedObjectsPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// Entities the client does not know, once they have a present point.
class NewObjectsPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// The client's recent projectile hits; older ones are dropped unsent.
class CollisionsPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// The text commands queued for the client, oldest first.
class CommandPacker : public PackerWorker {
public:
    using PackerWorker::PackerWorker;
    void process(NETGameState& state) override;
};

// The present points of known entities that moved since the client last got one. Being
// the aggregate, it builds (and so lists) every other packer after itself.
class HistoryPacker : public PackerWorker {
public:
    explicit HistoryPacker(PackerManager& manager);
    void process(NETGameState& state) override;

private:
    // In construction order.
    CommandPacker mCommandPacker;
    CollisionsPacker mCollisionsPacker;
    NewObjectsPacker mNewObjectsPacker;
    DeletedObjectsPacker mDeletedObjectsPacker;
    PlayersPacker mPlayersPacker;
    NewPlayersPacker mNewPlayersPacker;
    DeletedPlayersPacker mDeletedPlayersPacker;
    GameStateNumberPacker mGameStateNumberPacker;
    StateOfGamePacker mStateOfGamePacker;
    ConditionStatusPacker mConditionStatusPacker;
};
