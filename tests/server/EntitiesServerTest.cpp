// The server's bodies of the shared entity operations: packing into a player's game state,
// the reactions to hits, and the operations that belong to the client.

#include "foundation/Log.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/HistoryPoint.h"
#include "model/LandscapeEntity.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "protocol/RemoteInterfaces.h"
#include "server/ServerPhysicsData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A game whose loop does nothing, which is enough to hand a Tank the game its constructor wants
// without running a server.
class EmptyGame : public Game {
public:
    void run() override {}
};

// Adds one to a counter of the test when it is destroyed. The counter is held by reference, so it
// has to outlive the object; the test below declares it outside the inner scope for that reason.
class CountedPhysicsData : public ServerPhysicsData {
public:
    explicit CountedPhysicsData(int& destroyed) : mDestroyed(destroyed) {}
    ~CountedPhysicsData() override { ++mDestroyed; }

private:
    int& mDestroyed;
};

} // namespace

TEST(EntityPacking, HistoryPointsGoToTheirListsAsFloats)
{
    NETGameState state;
    HistoryPoint plain;
    plain.entityId = 4;
    plain.position = GLVector3<double>(1.5, 2.5, 3.5);
    plain.orientation = GLQuaternion(0.5, 0.1, 0.2, 0.3);
    plain.velocity = GLVector3<double>(-1, -2, -3);
    plain.time = 1234;
    plain.pack(state);

    TanksHistoryPoint tank;
    tank.entityId = 5;
    tank.gunPitch = 12.25;
    tank.turretYaw = -30.5;
    tank.weaponId = 2;
    tank.currentAmmo = 17;
    tank.hitPoints = -3;
    tank.armour = 40;
    tank.pack(state);
    // Packed a second time to show that each call appends a record: the list must then hold two,
    // and the checks read the second at index 1.
    tank.pack(state);

    // Still one after two tank packs, so a tank's point goes to tankPoints alone and leaves no
    // copy among the basic ones.
    ASSERT_EQ(1u, state.history.basicPoints.length());
    const NETHistoryPoint& basic = state.history.basicPoints[0];
    EXPECT_EQ(4, basic.entityId);
    EXPECT_EQ(1.5f, basic.posX);
    EXPECT_EQ(3.5f, basic.posZ);
    // GLQuaternion takes w first, so 0.5 comes out as rotW and 0.1 as rotX. The comparison is
    // exact and needs the float literal, since the double 0.1 narrowed to float no longer equals
    // 0.1.
    EXPECT_EQ(0.1f, basic.rotX);
    EXPECT_EQ(0.3f, basic.rotZ);
    EXPECT_EQ(0.5f, basic.rotW);
    EXPECT_EQ(-2.0f, basic.velY);
    EXPECT_EQ(1234, basic.timeStamp);

    ASSERT_EQ(2u, state.history.tankPoints.length());
    const NETTankHistoryPoint& packed = state.history.tankPoints[1];
    EXPECT_EQ(5, packed.basePoint.entityId);
    // The orientation of this point was never set, so a w of 1 shows that a fresh point starts
    // unrotated.
    EXPECT_EQ(1.0f, packed.basePoint.rotW);
    EXPECT_EQ(12.25f, packed.gunPitch);
    EXPECT_EQ(-30.5f, packed.turretYaw);
    EXPECT_EQ(2, packed.weaponId);
    EXPECT_EQ(17, packed.currentAmmo);
    // Hit points below zero are passed on as they are, not clamped to zero.
    EXPECT_EQ(-3, packed.hitPoints);
    EXPECT_EQ(40, packed.armour);
}

TEST(EntityPacking, NewEntitiesAreAnnouncedWithThePoseOfTheirPresentPoint)
{
    EmptyGame game;
    Player owner;
    owner.id = 3;
    NETGameState state;

    Tank tank(game);
    tank.setId(11);
    tank.setDefinitionId(1);
    tank.setOwner(&owner);
    tank.setPosition({1, 2, 3});
    tank.createHistoryPoint(0);
    tank.setPosition({9, 9, 9});  // moved since: the point's pose is announced
    tank.packNewObject(state);

    Projectile projectile;
    projectile.setId(12);
    projectile.createHistoryPoint(0);
    projectile.packNewObject(state);

    BonusBox box;
    box.setId(13);
    box.setDefinitionId(6);
    box.setOrientation(GLQuaternion(0, 0, 0, 1));
    box.createHistoryPoint(0);
    box.packNewObject(state);

    ASSERT_EQ(1u, state.newObjects.newTanks.length());
    EXPECT_EQ(1.0f, state.newObjects.newTanks[0].posX);
    EXPECT_EQ(3.0f, state.newObjects.newTanks[0].posZ);
    EXPECT_EQ(1, state.newObjects.newTanks[0].definitionId);
    EXPECT_EQ(3, state.newObjects.newTanks[0].playerId);
    EXPECT_EQ(11, state.newObjects.newTanks[0].entityId);
    ASSERT_EQ(1u, state.newObjects.newProjectiles.length());
    EXPECT_EQ(-1, state.newObjects.newProjectiles[0].playerId) << "no owner";
    EXPECT_EQ(12, state.newObjects.newProjectiles[0].entityId);
    ASSERT_EQ(1u, state.newObjects.newBonusBoxes.length());
    EXPECT_EQ(6, state.newObjects.newBonusBoxes[0].definitionId);
    // With w given first, (0, 0, 0, 1) is a half turn about z. Mixing up the order of the
    // components would swap this 1 with the 0 of rotW.
    EXPECT_EQ(1.0f, state.newObjects.newBonusBoxes[0].rotZ);
    EXPECT_EQ(0.0f, state.newObjects.newBonusBoxes[0].rotW);
    EXPECT_EQ(13, state.newObjects.newBonusBoxes[0].entityId);
}

TEST(EntityPackingDeathTest, AnEntityWithoutAPresentPointCannotBeAnnounced)
{
    // Neither function calls createHistoryPoint(), which is what leaves the entity without a
    // present point. Both use id 21, so that one pattern fits both messages.
    const std::function<void()> announcements[] = {
        [] {
            EmptyGame game;
            Tank tank(game);
            tank.setId(21);
            NETGameState state;
            tank.packNewObject(state);
        },
        [] {
            Projectile projectile;
            projectile.setId(21);
            NETGameState state;
            projectile.packNewObject(state);
        },
    };
    for (const auto& announce : announcements) {
        // A death test matches its pattern against what the child process writes to stderr, so the
        // log's echo has to be on. It is turned on inside the statement and so stays out of the
        // parent process.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                announce();
            },
            ::testing::ExitedWithCode(1), "No present point \\(worldentity id: 21\\)");
    }
}

TEST(EntitiesServer, AProjectileRemembersTheLastThingItHitAndTheTerrainAsZero)
{
    Projectile projectile;
    projectile.handleCollisionWEntityServer(8, {0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(projectile.hasHit());
    EXPECT_EQ(8, projectile.getHitEntityId());
    EXPECT_TRUE(projectile.isDestroyed());

    projectile.handleCollisionLandscapeServer({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(0, projectile.getHitEntityId());
    // The projectile has counted as destroyed since its first hit, yet a later hit still replaces
    // the id: 8, then 0, then 9.
    projectile.handleCollisionWEntityServer(9, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(9, projectile.getHitEntityId());
}

TEST(EntitiesServer, ALandscapeEntityFreesItsPhysicsData)
{
    int destroyed = 0;
    {
        LandscapeEntity entity;
        // The raw pointer passes to the entity. The test deletes nothing itself, so the count of 1
        // after the scope closes comes from the entity's destruction.
        entity.setPhysicsData(new CountedPhysicsData(destroyed));
    }
    EXPECT_EQ(1, destroyed);
}

TEST(EntitiesServerDeathTest, OperationsOfTheClientEndTheServer)
{
    struct Case {
        // Each function builds its entity when called, so construction and the fatal call both
        // happen in the child process.
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[] {
             EmptyGame game;
             Tank(game).render();
         },
         "Cannot call this method on server!"},
        {[] { Projectile().render(); }, "Access to render\\(\\) on server"},
        {[] { BonusBox().render(); }, "Access to render\\(\\) on server"},
        {[] { Projectile().updatePublicInfo(0); }, "Can not call this method on server!"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                c.call();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
