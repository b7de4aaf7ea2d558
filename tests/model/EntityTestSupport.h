#pragma once

#include "foundation/Task.h"
#include "model/EntityCreationParams.h"
#include "model/Game.h"
#include "model/World.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A game without a loop of its own, whose map record and equipment tests may set.
class TestGame : public Game {
public:
    void run() override {}
    MapParams& mapParams() { return mMapParams; }
};

// Remembers, in order, what the world told it; the entity is still whole when it is told.
// Registered with the manager for as long as it lives.
class RecordingTask : public Task {
public:
    explicit RecordingTask(TaskManager& manager) : mManager(manager) { mManager.addTask(this); }
    ~RecordingTask() override { mManager.removeTask(this); }

    struct Notice {
        bool added;
        int id;
        int typeCode;
        bool operator==(const Notice& other) const
        {
            return added == other.added && id == other.id && typeCode == other.typeCode;
        }
    };
    void onEntityAdded(WorldEntity* entity) override;
    void onEntityRemoved(WorldEntity* entity) override;

    std::vector<Notice> notices;

private:
    TaskManager& mManager;
};

// The definitions and models of tests/fixtures/entities, found through the data search from
// that directory, and a game with a world and one player (id 0). Tanks start with the
// cannon (weapon 0) and rounds of projectiles 0 (20) and 2 (5).
class EntityFixture : public ::testing::Test {
protected:
    EntityFixture();
    ~EntityFixture() override;

    World& world() { return *game.getWorld(); }
    Player& player() { return *game.getPlayer(0); }
    // Reads the basic equipment from a map text; false when the map's equipment is wrong.
    bool parseEquipment(const std::string& mapText);

    static EntityCreationParams tankAt(const GLVector3<double>& position, int entityId = 0);
    static EntityCreationParams projectileOf(int definitionId, int entityId = 0);
    static BonusBoxCreationParams boxWith(bool withBonus, int entityId = 0);

    testsupport::WorkingDirectory directory;
    TestGame game;
};
