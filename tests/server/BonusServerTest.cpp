/*
 * Plays bonuses, their boxes and projectile hits through the server's collision handling, and
 * checks the damage and heading helpers on their own. A test makes a box, lets the tank collide
 * with it and then calls update with a chosen game time to make the bonus expire. Ownership of the
 * bonus moves from box to tank on a pickup, and for some bonuses into a new box when the tank dies
 * or the time is up. What the players are told is read from the fake services. Pickups take their
 * start time from the global game clock, so tests that need exact times set it first.
 */
#include "ServerGameFixture.h"

#include "foundation/GameClock.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/EntitiesServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Sent = FakeServerServices::Sent;

// The values are the definition ids passed to createBonusBox, and they also appear in the messages
// to the player: "pickedbonus 1" is kRage. They have to match the order of the fixture's bonus
// definitions.
enum FixtureBonus { kRepair = 0, kRage = 1, kShield = 2, kHotPotato = 3, kArsenal = 4 };

class BonusServer : public ServerGameFixture {
protected:
    // The tank is made for the player, so player must stay declared before tank: members are
    // initialised in the order of their declaration, not in the order of this list.
    BonusServer() : player(addHuman()), tank(createTank(player)) {}

    BonusBox& boxOf(int bonusId)
    {
        BonusBoxCreationParams params;
        params.position = GLVector3<double>(20, 20, 5);
        params.withBonus = true;
        BonusBox* const box = game.getWorld()->createBonusBox(bonusId, params);
        EXPECT_NE(nullptr, box);
        return *box;
    }

    // Drives the bonus of a new box onto the tank as a touch would.
    void pickUp(int bonusId) { boxOf(bonusId).handleCollisionWEntityServer(tank.getId(), {}, {}); }

    std::vector<BonusBox*> boxesInWorld()
    {
        std::vector<BonusBox*> boxes;
        for (WorldEntity* entity : game.getWorld()->getEntities()) {
            // A box that was picked up is marked as destroyed but can still be in the world's
            // list, so it is left out here. The type code is checked before the cast because
            // static_cast does not check it.
            if (entity->getTypeCode() == kEntityBonusBox && !entity->isDestroyed())
                boxes.push_back(static_cast<BonusBox*>(entity));
        }
        return boxes;
    }

    const int player;
    Tank& tank;
};

// Tells when it goes.
class WatchedBonus : public Bonus {
public:
    // The flag is held by reference and written from the destructor, so it has to outlive the
    // bonus.
    WatchedBonus(bool& deleted) : Bonus(kRepair), mDeleted(deleted) {}
    ~WatchedBonus() override { mDeleted = true; }

private:
    bool& mDeleted;
};

} // namespace

TEST_F(BonusServer, ATimedBonusChangesTheTankUntilItExpires)
{
    gGameClock.simulationTime = 1000;
    BonusBox& box = boxOf(kRage);
    box.handleCollisionWEntityServer(tank.getId(), {}, {});

    EXPECT_TRUE(box.isDestroyed());
    EXPECT_EQ(nullptr, box.getBonus()) << "the tank holds it now";
    ASSERT_EQ(1u, tank.getActiveBonuses().size());
    // Picked up at 1000 with a duration of 5000, which makes 6000. That moment still belongs to
    // the bonus: update(6000) keeps it and update(6001) removes it.
    EXPECT_EQ(6000, tank.getActiveBonuses().front()->getExpiryTime());
    // Rage doubles the speed from 40 to 80, halves the reload time from 1000 to 500 and raises the
    // damage factor from 1 to 1.5. Expiry has to undo all three exactly.
    EXPECT_EQ(80.0, tank.getMaxSpeed());
    EXPECT_EQ(500.0, tank.getReloadTime());
    EXPECT_EQ(1.5, tank.getDamageFactor());
    EXPECT_EQ((std::vector<Sent>{{"pickedbonus 1", player}}), services.playerCommands);

    tank.update(6000);
    EXPECT_EQ(1u, tank.getActiveBonuses().size());
    tank.update(6001);
    EXPECT_TRUE(tank.getActiveBonuses().empty());
    EXPECT_EQ(40.0, tank.getMaxSpeed());
    EXPECT_EQ(1000.0, tank.getReloadTime());
    EXPECT_EQ(1.0, tank.getDamageFactor());
    EXPECT_EQ((std::vector<Sent>{{"pickedbonus 1", player}, {"expiredbonus 1", player}}), services.playerCommands);
}

TEST_F(BonusServer, OnlyALivingTankPicksABoxUp)
{
    BonusBox& box = boxOf(kRage);
    // The box is given its own id here, an entity that is no tank. The second collision comes from
    // a tank without hit points. Neither may use up the box or send a message.
    box.handleCollisionWEntityServer(box.getId(), {}, {});
    tank.setHitPoints(0);
    box.handleCollisionWEntityServer(tank.getId(), {}, {});
    EXPECT_FALSE(box.isDestroyed());
    EXPECT_NE(nullptr, box.getBonus());
    EXPECT_TRUE(services.playerCommands.empty());
}

TEST_F(BonusServer, AnInstantBonusChangesTheTankForGood)
{
    tank.setHitPoints(30);
    // A repair adds 50: 30 becomes 80, and the second one stops at 100 instead of 130.
    pickUp(kRepair);
    EXPECT_EQ(80, tank.getHitPoints());
    pickUp(kRepair);
    EXPECT_EQ(100, tank.getHitPoints()) << "never above the maximum";

    pickUp(kArsenal);
    EXPECT_TRUE(tank.getOwnedWeapons()[2]);
    EXPECT_EQ(100, tank.getAmmunition()[0]) << "no more than the tank carries";

    EXPECT_TRUE(tank.getActiveBonuses().empty()) << "nothing is kept";
    // One message for each of the three pickups, and none for an expiry, since an instant bonus
    // never becomes active.
    EXPECT_EQ(3u, services.playerCommands.size());
}

TEST_F(BonusServer, FactorsOfABonusTakenTwiceAndExpiredOnceStayOnce)
{
    pickUp(kRage);
    gGameClock.simulationTime = 3000;
    pickUp(kRage);
    // Both bonuses count: 40 * 2 * 2 = 160. The second one, taken at 3000, lasts until 8000, so at
    // 6000 only the first is gone and one factor of 2 remains.
    EXPECT_EQ(160.0, tank.getMaxSpeed());
    tank.update(6000);
    EXPECT_EQ(1u, tank.getActiveBonuses().size());
    EXPECT_EQ(80.0, tank.getMaxSpeed());
}

TEST_F(BonusServer, AChosenWeaponReloadsFasterWhileABonusLasts)
{
    pickUp(kRage);
    tank.selectWeapon(1);
    // Choosing a weapon sets a new reload time, and the active bonus must be applied to it again.
    // Rage halves it, so 1500 stands for a weapon that takes 3000 without the bonus.
    EXPECT_EQ(1500.0, tank.getReloadTime());
}

TEST_F(BonusServer, ABonusThatOutlivesItsTankIsThrownOutAsABoxWhenTheTankDies)
{
    pickUp(kShield);
    EXPECT_EQ(50, tank.getArmour()) << "no more than the tank's armour";
    tank.update(100000000);
    ASSERT_EQ(1u, tank.getActiveBonuses().size()) << "a duration of 0 never expires";
    EXPECT_TRUE(boxesInWorld().empty());

    tank.setHitPoints(0);
    // Setting the hit points to 0 throws nothing out by itself; checkDeath does it. The null
    // pointer means that no killer is named.
    tank.checkDeath(nullptr);

    EXPECT_TRUE(tank.getActiveBonuses().empty());
    const std::vector<BonusBox*> boxes = boxesInWorld();
    // An assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_EQ(1u, boxes.size());
    const BonusBox& dropped = *boxes.front();
    EXPECT_EQ(kShield, dropped.getDefinitionId());
    ASSERT_NE(nullptr, dropped.getBonus());
    EXPECT_EQ(kShield, dropped.getBonus()->getDefinitionId());
    EXPECT_TRUE(dropped.isVelocityPending());
    // The box starts away from the tank, and its velocity equals that offset: a box placed 10
    // above the tank also flies up at 10 a second.
    const GLVector3<double> thrown = dropped.getPosition() - tank.getPosition();
    EXPECT_NEAR(thrown.x, dropped.getVelocity().x, 1e-9) << "thrown as far as it flies in a second";
    EXPECT_NEAR(thrown.y, dropped.getVelocity().y, 1e-9);
    EXPECT_NEAR(thrown.z, dropped.getVelocity().z, 1e-9);
    // The offset is drawn at random, so only its range can be checked, with the lower bound
    // included and the upper one not.
    EXPECT_GE(thrown.z, 8.0);
    EXPECT_LT(thrown.z, 18.0);
    EXPECT_GE(thrown.x, -7.0);
    EXPECT_LT(thrown.x, 0.1);
}

TEST_F(BonusServer, ABonusMayBeThrownOutWhenItExpires)
{
    pickUp(kHotPotato);
    pickUp(kRage);
    // Late enough for both bonuses to be over, so the single box shows that expiry drops a bonus
    // only where its definition says so.
    tank.update(1000000);
    const std::vector<BonusBox*> boxes = boxesInWorld();
    ASSERT_EQ(1u, boxes.size()) << "only the bonus that asks for it";
    EXPECT_EQ(kHotPotato, boxes.front()->getDefinitionId());
}

TEST_F(BonusServer, ADestroyedTanksBonusesGoWithoutABox)
{
    pickUp(kShield);
    // Deleting the tank is not a death: checkDeath is not called, so a bonus that would be thrown
    // out on death just goes.
    game.getWorld()->deleteTank(tank.getId());
    EXPECT_TRUE(boxesInWorld().empty());
}

TEST_F(BonusServer, CleaningTheWorldUpDeletesTheBonusesBoxesStillCarry)
{
    BonusBox& box = boxOf(kRage);
    // The box's first bonus is deleted by hand before its pointer is overwritten, since setBonus
    // does not do it. The new one belongs to the box, and cleanUp has to delete it with the box.
    delete box.getBonus();
    bool deleted = false;
    box.setBonus(new WatchedBonus(deleted));
    game.getWorld()->cleanUp();
    EXPECT_TRUE(deleted);
}

TEST_F(BonusServer, EveryHumanPlayerLearnsOfAProjectilesHits)
{
    EntityCreationParams shot;
    shot.definitionId = 0;
    shot.playerId = player;
    Projectile& projectile = *game.getWorld()->createProjectile(shot);
    gGameClock.simulationTime = 4321;

    // The same projectile hits twice, the tank and then the terrain. Both hits are reported, while
    // the projectile itself remembers just the later one, so the order of these two calls decides
    // the checks below.
    projectile.handleCollisionWEntityServer(tank.getId(), {1, 2, 3}, {0, 0, 1});
    projectile.handleCollisionLandscapeServer({4, 5, 6}, {0, 1, 0});

    EXPECT_TRUE(projectile.isDestroyed());
    EXPECT_EQ(0, projectile.getHitEntityId()) << "the terrain, hit last";
    ASSERT_EQ(2u, services.collisions.size());
    EXPECT_EQ(projectile.getId(), services.collisions[0].projectileId);
    EXPECT_EQ(tank.getId(), services.collisions[0].entityId);
    EXPECT_EQ(GLVector3<double>(1, 2, 3), services.collisions[0].position);
    EXPECT_EQ(4321, services.collisions[0].time);
    EXPECT_EQ(-1, services.collisions[1].entityId) << "the players are told -1 for the terrain";
    EXPECT_EQ(GLVector3<double>(0, 1, 0), services.collisions[1].normal);
}

TEST(BlastDamage, FallsLinearlyThenQuadraticallyToTheEdge)
{
    struct Case {
        double distance;
        bool reached;
        double value;
    };
    // The values fit 100 - 10 * d up to a distance of 4, and 60 * ((10 - d) / 6)^2 beyond it: at 7
    // that is 60 * 0.25 = 15. The edge at 10 still counts as reached, with damage 0.
    const Case cases[] = {
        {0, true, 100}, {2, true, 80}, {4, true, 60}, {7, true, 15}, {10, true, 0}, {10.01, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        double value = -1;
        EXPECT_EQ(c.reached, blastDamage(10, 100, c.distance, value));
        if (c.reached) {
            EXPECT_NEAR(c.value, value, 1e-9);
        }
    }
}

TEST(BlastDamage, ADirectHitDrawsBelowTheTopOfTheRange)
{
    // The upper bound is excluded, so the range 30 to 31 leaves 30 as the only result. The draws
    // are random, hence the repetition.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(30, directHitDamage(30, 31));
    for (int i = 0; i < 200; ++i) {
        const int damage = directHitDamage(40, 60);
        EXPECT_GE(damage, 40);
        EXPECT_LT(damage, 60);
    }
}

TEST(Heading, IsTheFacingInTheGroundPlane)
{
    struct Case {
        GLQuaternion orientation;
        double heading;
    };
    const GLVector3<double> up(0, 0, 1);
    // Headings run from 0 up to 360, so a turn by -90 must come out as 270. In the last case the
    // right-hand factor applies first: the nose goes up, then the whole is turned.
    const Case cases[] = {
        {GLQuaternion(), 0},
        {GLQuaternion::fromUnitAxisAngle(up, 90), 90},
        {GLQuaternion::fromUnitAxisAngle(up, 180), 180},
        {GLQuaternion::fromUnitAxisAngle(up, -90), 270},
        // Nose up by 30 degrees, then turned to 45: the slope does not change the heading.
        {GLQuaternion::fromUnitAxisAngle(up, 45) * GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, -1, 0), 30),
         45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Projectile entity;
        entity.setOrientation(c.orientation);
        EXPECT_NEAR(c.heading, headingDegrees(entity), 1e-9);
    }
}

// Game time stamps wrap after 2^31 ms and again after 2^32 ms; a bonus picked up just before
// either lasts its duration all the same.
TEST_F(BonusServer, ATimedBonusLastsItsDurationAcrossTheWrapOfTheGameTime)
{
    // Five seconds from INT32_MAX - 2000 run past the largest int32_t, and from -2000 they run
    // past zero. Plain signed addition would overflow in the first case, so the test forms its
    // times with gameTimeAfter.
    for (const int32_t pickedAt : {INT32_MAX - 2000, -2000}) {
        SCOPED_TRACE(pickedAt);
        gGameClock.simulationTime = pickedAt;
        pickUp(kRage);
        ASSERT_EQ(1u, tank.getActiveBonuses().size());
        tank.update(gameTimeAfter(pickedAt, 5000));
        EXPECT_EQ(1u, tank.getActiveBonuses().size()) << "not before its 5 s are over";
        tank.update(gameTimeAfter(pickedAt, 5001));
        EXPECT_TRUE(tank.getActiveBonuses().empty());
        EXPECT_EQ(40.0, tank.getMaxSpeed());
    }
    // The clock is global, so it is put back for the tests that run after this one.
    gGameClock.simulationTime = 0;
}
