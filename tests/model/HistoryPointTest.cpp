/*
 * Checks the snapshots of motion and state that entities record and apply. An entity has one
 * current point, either made from its own state or handed in from outside. Applying copies that
 * point onto the entity, and pushing enters it into a short ring, newest first. Tanks use an
 * extended point with aim, weapon, ammunition, hit points and armour. The tests cover comparison,
 * the ring, both directions of copying, and points that do not fit.
 */
#include "EntityTestSupport.h"
#include "LogCapture.h"

#include "model/HistoryPoint.h"
#include "model/Projectile.h"
#include "model/Tank.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

using HistoryTest = EntityFixture;

// The values differ from those of a newly created test tank, so a field that is not applied shows
// up in the comparison.
std::unique_ptr<TanksHistoryPoint> tankPoint(int hitPoints)
{
    std::unique_ptr<TanksHistoryPoint> point(new TanksHistoryPoint());
    point->position = GLVector3<double>(1, 2, 3);
    point->velocity = GLVector3<double>(4, 5, 6);
    point->orientation = GLQuaternion::fromAxisAngle({0, 0, 1}, 30.0);
    point->turretYaw = 40.0;
    point->gunPitch = 12.0;
    point->weaponId = 1;
    point->currentAmmo = 3;
    point->hitPoints = hitPoints;
    point->armour = 25;
    return point;
}

} // namespace

TEST(HistoryPoint, EqualsWithinATenThousandthAndIgnoresTheTime)
{
    struct Case {
        const char* what;
        std::function<void(TanksHistoryPoint&)> change;
        bool equal;
    };
    // Each change touches one field of a default point, whose position is zero and whose
    // orientation has w = 1. A difference of exactly 0.0001 already counts as unequal. For w the
    // test uses 0.00011, because 1.0001 - 1 is rounded and may fall just below the limit.
    const Case cases[] = {
        {"nothing but the time", [](TanksHistoryPoint& p) { p.time = 99; }, true},
        {"x by 0.00009", [](TanksHistoryPoint& p) { p.position.x = 0.00009; }, true},
        {"x by 0.0001", [](TanksHistoryPoint& p) { p.position.x = 0.0001; }, false},
        {"x by -0.0001", [](TanksHistoryPoint& p) { p.position.x = -0.0001; }, false},
        {"velocity z by 0.0001", [](TanksHistoryPoint& p) { p.velocity.z = 0.0001; }, false},
        {"orientation y by 0.0001", [](TanksHistoryPoint& p) { p.orientation.v.y = 0.0001; }, false},
        {"orientation w by 0.00011", [](TanksHistoryPoint& p) { p.orientation.w = 1.00011; }, false},
        {"orientation w by 0.00009", [](TanksHistoryPoint& p) { p.orientation.w = 1.00009; }, true},
        {"entity id", [](TanksHistoryPoint& p) { p.entityId = 1; }, false},
        {"gun pitch by 0.00009", [](TanksHistoryPoint& p) { p.gunPitch = 0.00009; }, true},
        {"turret yaw by 0.0001", [](TanksHistoryPoint& p) { p.turretYaw = 0.0001; }, false},
        {"weapon", [](TanksHistoryPoint& p) { p.weaponId = 0; }, false},
        {"ammunition", [](TanksHistoryPoint& p) { p.currentAmmo = 1; }, false},
        {"hit points", [](TanksHistoryPoint& p) { p.hitPoints = 1; }, false},
        {"armour", [](TanksHistoryPoint& p) { p.armour = 1; }, false},
    };
    for (const Case& c : cases) {
        const TanksHistoryPoint reference;
        TanksHistoryPoint changed;
        c.change(changed);
        EXPECT_EQ(c.equal, reference.equals(changed)) << c.what;
        // Between two points of the same type the result must not depend on which side asks.
        EXPECT_EQ(c.equal, changed.equals(reference)) << c.what;
    }

    const HistoryPoint plain;
    const TanksHistoryPoint tank;
    // The answer depends on the object that is asked, so comparing a tank's point with a plain one
    // is not symmetric.
    EXPECT_FALSE(tank.equals(plain)) << "a tank's point is never equal to a plain one";
    EXPECT_TRUE(plain.equals(tank)) << "the plain comparison looks at the motion alone";
    EXPECT_TRUE(tankPoint(80)->clone()->equals(*tankPoint(80)));
}

TEST_F(HistoryTest, TheRingKeepsTheLastFivePointsNewestFirst)
{
    Projectile* const projectile = world().createProjectile(projectileOf(0));
    // Six points go into a ring of five, with times 10 to 60. The point with time 10 drops out,
    // leaving 60 at age 0 and 20 at age 4.
    for (int time = 1; time <= 6; ++time) {
        projectile->setPosition({static_cast<double>(time), 0, 0});
        projectile->createHistoryPoint(time * 10);
        projectile->pushHistory();
    }
    for (int age = 0; age < WorldEntity::kHistoryLength; ++age) {
        ASSERT_NE(nullptr, projectile->getHistoryPoint(age));
        EXPECT_EQ((6 - age) * 10, projectile->getHistoryPoint(age)->time);
        EXPECT_EQ(projectile->getId(), projectile->getHistoryPoint(age)->entityId);
    }
    // Both calls return the same object, since pushing keeps the current point instead of copying
    // it.
    EXPECT_EQ(projectile->getHistoryPoint(0), projectile->getCurrentHistoryPoint());
    // Valid ages end at one less than the length; asking beyond them gives null and not an old
    // point.
    EXPECT_EQ(nullptr, projectile->getHistoryPoint(WorldEntity::kHistoryLength));

    // A point is pushed once however often it is asked for: the ring never holds it twice.
    projectile->pushHistory();
    // The extra push changes nothing. Had it entered the newest point again, age 1 would hold 60
    // and not 50.
    EXPECT_EQ(50, projectile->getHistoryPoint(1)->time);

    // The newest point is applied whatever time is asked for.
    projectile->setPosition({0, 0, 0});
    projectile->applyHistoryPoint(20);
    EXPECT_EQ(GLVector3<double>(6, 0, 0), projectile->getPosition());
}

TEST_F(HistoryTest, AReceivedPointIsAppliedBeforeItIsPushedAndAReplacedOneIsNotLost)
{
    Projectile* const projectile = world().createProjectile(projectileOf(0));
    std::unique_ptr<HistoryPoint> first(new HistoryPoint());
    first->position = GLVector3<double>(7, 7, 7);
    // Ownership passes to the entity. The second point then takes the place of the first before
    // either has been pushed, and its values are the ones applied below.
    projectile->setCurrentHistoryPoint(std::move(first));
    std::unique_ptr<HistoryPoint> second(new HistoryPoint());
    second->position = GLVector3<double>(1, 2, 3);
    second->velocity = GLVector3<double>(0, 0, -9);
    second->orientation = GLQuaternion(0, 0, 0, 1);
    projectile->setCurrentHistoryPoint(std::move(second));

    projectile->applyHistoryPoint(0);
    EXPECT_EQ(GLVector3<double>(1, 2, 3), projectile->getPosition());
    EXPECT_EQ(GLVector3<double>(0, 0, -9), projectile->getVelocity());
    EXPECT_EQ(GLQuaternion(0, 0, 0, 1), projectile->getOrientation());
    // Applying works on the current point and leaves the ring alone, so the ring is still empty at
    // this stage.
    EXPECT_EQ(nullptr, projectile->getHistoryPoint(0)) << "not pushed yet";
    projectile->pushHistory();
    EXPECT_EQ(projectile->getCurrentHistoryPoint(), projectile->getHistoryPoint(0));
}

TEST_F(HistoryTest, ATanksPointCarriesItsAimWeaponAndState)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    tank->setTurretYaw(33.0);
    tank->setGunPitch(-4.0);
    tank->setArmour(10);
    tank->createHistoryPoint(500);
    // The cast gives null unless the tank made its extended point. The assertion stops the test
    // before the fields are read.
    const auto* point = dynamic_cast<const TanksHistoryPoint*>(tank->getCurrentHistoryPoint());
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(500, point->time);
    EXPECT_EQ(33.0, point->turretYaw);
    EXPECT_EQ(-4.0, point->gunPitch);
    EXPECT_EQ(0, point->weaponId);
    EXPECT_EQ(20, point->currentAmmo);
    EXPECT_EQ(100, point->hitPoints);
    EXPECT_EQ(10, point->armour);

    // A map without equipment leaves new tanks with no weapon, shown as -1. The recorded
    // ammunition must then be 0, as there is no weapon whose projectile could be looked up.
    EXPECT_TRUE(parseEquipment("<map/>"));
    Tank* const empty = world().createTank(tankAt({0, 0, 0}));
    EXPECT_EQ(-1, empty->getCurrentWeapon());
    empty->createHistoryPoint(0);
    EXPECT_EQ(0, dynamic_cast<const TanksHistoryPoint&>(*empty->getCurrentHistoryPoint()).currentAmmo);
}

TEST_F(HistoryTest, AppliedTankPointsSetStateAndAmmunitionOfTheWeaponsProjectile)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    tank->setCurrentHistoryPoint(tankPoint(80));
    tank->applyHistoryPoint(0);
    EXPECT_EQ(80, tank->getHitPoints());
    EXPECT_EQ(25, tank->getArmour());
    EXPECT_EQ(1, tank->getCurrentWeapon());
    EXPECT_EQ(40.0, tank->getTurretYaw());
    EXPECT_EQ(12.0, tank->getGunPitch());
    // Ammunition is stored by projectile, not by weapon. The point's count of 3 for weapon 1
    // therefore goes to entry 2, while entry 0 keeps its 20.
    EXPECT_EQ(3, tank->getAmmunition()[2]) << "weapon 1 fires projectile 2";
    EXPECT_EQ(3, tank->getCurrentAmmo());
    EXPECT_EQ(20, tank->getAmmunition()[0]);

    // The local player's own aim is not overwritten.
    tank->setLocalAim(true);
    tank->setTurretYaw(-5.0);
    // The point carries a different yaw and different hit points. With local aim on, the hit
    // points are taken over and the yaw stays at -5.
    std::unique_ptr<TanksHistoryPoint> later = tankPoint(70);
    later->turretYaw = 90.0;
    tank->setCurrentHistoryPoint(std::move(later));
    tank->applyHistoryPoint(0);
    EXPECT_EQ(70, tank->getHitPoints());
    EXPECT_EQ(-5.0, tank->getTurretYaw());
}

TEST_F(HistoryTest, APlainPointGivenToATankMovesItButIsRefusedAsTankState)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    std::unique_ptr<HistoryPoint> plain(new HistoryPoint());
    plain->position = GLVector3<double>(9, 9, 9);
    tank->setCurrentHistoryPoint(std::move(plain));
    LogCapture log;
    // The motion part is applied before the type is checked, so the tank moves. The remaining
    // state is then refused with a logged message, which is not fatal, and the hit points stay at
    // 100.
    tank->applyHistoryPoint(0);
    EXPECT_EQ(GLVector3<double>(9, 9, 9), tank->getPosition());
    EXPECT_EQ(100, tank->getHitPoints());
    EXPECT_EQ(1, log.countContaining("Invalid history point - invalid type"));
}

TEST_F(HistoryTest, TheServerMayNotShowADeathReceivedInAPoint)
{
    // Zero hit points in an applied point mean a death to be shown, which the game refuses on the
    // server side by ending the process.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            Tank* const tank = world().createTank(tankAt({0, 0, 0}));
            tank->setCurrentHistoryPoint(tankPoint(0));
            tank->applyHistoryPoint(0);
        },
        ::testing::ExitedWithCode(1), "Cannot call this method on server!");
}

TEST_F(HistoryTest, AWeaponNamingAnUndefinedProjectileIsFatalRatherThanReachingPastTheAmmunition)
{
    // Weapon 2 names projectile 7, while the ammunition has entries 0 to 2. The lookup of the
    // projectile's parameters ends the process before 7 can be used as an index.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            Tank* const tank = world().createTank(tankAt({0, 0, 0}));
            std::unique_ptr<TanksHistoryPoint> point = tankPoint(100);
            point->weaponId = 2;
            tank->setCurrentHistoryPoint(std::move(point));
            tank->applyHistoryPoint(0);
        },
        ::testing::ExitedWithCode(1), "Wanted invalid ID for projectile parameters 7");
}
