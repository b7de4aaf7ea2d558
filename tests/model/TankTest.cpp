/*
 * Creates tanks, projectiles and bonus boxes in the fixture's world and checks damage, aiming,
 * firing, wreck removal and bonus pick-up. Weapons are taken when a tank is created, so tests that
 * change the equipment parse it before creating theirs. The two ballistics tests need no world:
 * they give bare offsets to the pitch solver and feed its answer back into the trajectory formula,
 * or compare it bit for bit with a plain bisection. Angles are in degrees throughout, and sines
 * and cosines need the conversion factor defined below.
 */
#include "EntityTestSupport.h"

#include "foundation/GameClock.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Projectile.h"
#include "model/Tank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

using TankTest = EntityFixture;

// Radians in one degree: multiply by it before a sine or cosine, divide by it after an arc
// function.
const double kDegree = M_PI / 180.0;

} // namespace

TEST_F(TankTest, ArmourReducesOnlyDamageThatIsNotPiercing)
{
    struct Case {
        int armour;
        int damage;
        bool piercing;
        int hitPointsLeft;
    };
    // A tank starts with 100 hit points. Armour 30 lets 38 of 55 through, leaving 62, while a
    // piercing hit takes the full 55 and leaves 45. Armour 100 absorbs everything, and 150 damage
    // without armour gives -50, as hit points are not held at 0.
    const Case cases[] = {
        {30, 55, false, 62},  // 55 x 70 / 100 = 38.5, truncated
        {30, 55, true, 45},
        {0, 150, false, -50},
        {100, 80, false, 100},
    };
    for (const Case& c : cases) {
        // A new tank for each case, so that damage does not add up from one case to the next.
        Tank* const tank = world().createTank(tankAt({0, 0, 0}));
        tank->setArmour(c.armour);
        tank->takeDamage(c.damage, c.piercing);
        EXPECT_EQ(c.hitPointsLeft, tank->getHitPoints()) << c.armour << " " << c.damage << " " << c.piercing;
    }
}

TEST_F(TankTest, AProjectilesDamageIsDrawnBelowTheTopOfItsRange)
{
    // The set is ordered, so its first and last elements are the lowest and highest damage drawn.
    std::set<int> drawn;
    for (int shot = 0; shot < 50; ++shot) {
        Projectile fixed;
        fixed.setParams(0);
        EXPECT_EQ(10, fixed.getDamage());
        Projectile ranged;
        ranged.setParams(1);
        EXPECT_EQ(10, ranged.getDamage());
        Projectile wide;
        wide.setParams(2);
        drawn.insert(wide.getDamage());
    }
    // The lower end 40 may be drawn, the upper end 60 may not. Being random, the draws are held
    // only to this range and not to particular values.
    EXPECT_GE(*drawn.begin(), 40);
    EXPECT_LT(*drawn.rbegin(), 60);

    Projectile dart;
    dart.setParams(1);
    EXPECT_TRUE(dart.isPiercing());
    EXPECT_EQ(2.5, dart.getBlastRadius());
    EXPECT_EQ(1.0, dart.getMass());
    EXPECT_EQ(1, dart.getProjectileDefinitionId());
    EXPECT_EQ(-1, dart.getHitEntityId());
    // Without an orientation a projectile flies along +x, so its speed of 50 appears in x alone.
    EXPECT_EQ(GLVector3<double>(50, 0, 0), dart.getVelocity());
}

TEST_F(TankTest, AServerTankStartsWithItsFirstOwnedWeaponWhetherLoadedOrNot)
{
    // Has to come before createTank, which picks the first weapon from the equipment in force at
    // that moment.
    ASSERT_TRUE(parseEquipment("<map><basic_equip><weapon id=\"1\"/></basic_equip></map>"));
    gGameClock.simulationTime = 10000;
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    EXPECT_EQ(1, tank->getCurrentWeapon());
    EXPECT_EQ(2, tank->getCurrentProjectile());
    EXPECT_EQ(0, tank->getCurrentAmmo());
    EXPECT_EQ(3000.0, tank->getReloadTime());
    // The ready time is a point on the game clock and not a duration: 10000 now plus 300, although
    // the full reload takes 3000.
    EXPECT_EQ(10300, tank->getReadyTime());
    // The clock is global, so it is put back for the tests that run after this one.
    gGameClock.simulationTime = 0;
}

TEST_F(TankTest, AimAnglesAreTurnedIntoTheHullFrame)
{
    struct Case {
        double hullYaw;
        double turretYaw;
        double gunPitch;
        double localYaw;
        double localPitch;
    };
    // Turret yaw is given in the world's frame and comes back relative to the hull: 90 - 90 = 0
    // and 0 - 90 = -90. In the last case the aim is the vector (1, 0, 0.5), so a pitch of 30 comes
    // back as atan(0.5), about 26.57 degrees.
    const Case cases[] = {
        {0, 30, 0, 30, 0},
        {90, 90, 0, 0, 0},
        {90, 0, 0, -90, 0},
        // The vertical part of the aim is sin(pitch) unscaled by cos(pitch).
        {0, 0, 30, 0, std::atan(0.5) / kDegree},
    };
    for (const Case& c : cases) {
        Tank* const tank = world().createTank(tankAt({0, 0, 0}));
        tank->setOrientation(GLQuaternion::fromAxisAngle({0, 0, 1}, c.hullYaw));
        tank->setTurretYaw(c.turretYaw);
        tank->setGunPitch(c.gunPitch);
        double yaw = 0;
        double pitch = 0;
        tank->getLocalAimAngles(yaw, pitch);
        EXPECT_NEAR(c.localYaw, yaw, 1e-4) << c.hullYaw << " " << c.turretYaw;
        EXPECT_NEAR(c.localPitch, pitch, 1e-4) << c.hullYaw << " " << c.gunPitch;
    }
}

TEST_F(TankTest, AShotLeavesTheMuzzleWithThePitchKeptToTheWeaponsLimits)
{
    Tank* const tank = world().createTank(tankAt({10, 20, 30}));
    tank->setOrientation(GLQuaternion::fromAxisAngle({0, 0, 1}, 90.0));
    // The turret yaw is a world angle, so 90 on a hull turned by 90 points straight ahead along
    // the hull.
    tank->setTurretYaw(90.0);
    GLQuaternion orientation;
    GLVector3<double> muzzle;

    tank->getFiringPoint(orientation, muzzle);
    // Turret 2 above the hull, muzzle 3 ahead of it; the hull faces +y.
    EXPECT_NEAR(10.0, muzzle.x, 1e-6);
    // 20 + 3, since the muzzle's offset is turned with the gun from +x to +y. The height is 30 +
    // 2.
    EXPECT_NEAR(23.0, muzzle.y, 1e-6);
    EXPECT_NEAR(32.0, muzzle.z, 1e-6);

    // The setter is given the excessive angle, and the limit shows in what getFiringPoint returns.
    tank->setGunPitch(-80.0);  // beyond the cannon's -10
    tank->getFiringPoint(orientation, muzzle);
    // +x is the forward direction of an unturned shot, so rotating it gives the direction of
    // flight.
    const GLVector3<double> flight = orientation.rotate({1, 0, 0});
    EXPECT_NEAR(0.0, flight.x, 1e-6);
    EXPECT_NEAR(std::cos(10 * kDegree), flight.y, 1e-6);
    EXPECT_NEAR(-std::sin(10 * kDegree), flight.z, 1e-6);
    // The muzzle itself dips with the limited pitch and not with the -80 asked for: 32 - 3 x
    // 0.1736, about 31.48.
    EXPECT_NEAR(30.0 + 2.0 - 3.0 * std::sin(10 * kDegree), muzzle.z, 1e-6);
}

TEST(Ballistics, ThePitchIsTheLowerSolutionAndTargetsOutOfReachFail)
{
    struct Case {
        GLVector3<double> delta;
        float speed;
        double pitch;  // -1000: do not check
        bool reached;
        // False where the pitch was cut off at its lowest angle, so that the path does not meet
        // the target and its height must not be compared.
        bool passesThrough = true;
    };
    // In the first case 2a is about 5.74 degrees, so a is 2.87 and not its steep counterpart
    // 87.13. At speed 10 the level range is only 100 / 10 = 10 units, far short of 100. The target
    // at (6, 6) passes the minimum of 8 because its horizontal distance is 8.49. In the last case
    // the target lies about 84 degrees below the horizon, steeper than the -80 limit.
    const Case cases[] = {
        // sin(2a) = g h / v^2 = 0.1
        {{100, 0, 0}, 100, std::asin(0.1) / 2 / kDegree, true},
        {{0, 100, 50}, 100, -1000, true},
        {{100, 0, 0}, 10, 45, false},   // even 45 degrees falls short
        {{7.9, 0, 0}, 100, -1000, false},  // closer than the minimum distance
        {{6, 6, 0}, 100, -1000, true},
        // beyond the distance of the highest flat shot: a target low enough is still reached,
        // by the lower of the two angles (tan a = 0.1367)
        {{200, 0, -100}, 40, std::atan((200 - std::sqrt(200.0 * 200 - 4 * 125 * 25)) / 250) / kDegree, true},
        // below the steepest downward shot: aimed as low as the gun goes
        {{100, 0, -1000}, 100, -80, true, false},
    };
    for (const Case& c : cases) {
        double yaw = 0;
        double pitch = 0;
        // A negative flight time is the sign of failure. Yaw is filled in even then, and so is the
        // pitch: the target out of range still gets 45.
        const double flightTime = solveBallisticPitch(c.delta, c.speed, 10.0f, 8.0f, yaw, pitch);
        EXPECT_EQ(c.reached, flightTime >= 0) << c.delta.x << " " << c.delta.y << " " << c.delta.z;
        EXPECT_NEAR(std::atan2(c.delta.y, c.delta.x) / kDegree, yaw, 1e-9);
        if (c.pitch != -1000) {
            EXPECT_NEAR(c.pitch, pitch, 1e-4);
        }
        if (c.reached && c.passesThrough) {
            const float distance = std::sqrt(static_cast<float>(c.delta.x * c.delta.x + c.delta.y * c.delta.y));
            EXPECT_NEAR(c.delta.z, trajectoryHeight(pitch, distance, c.speed, 10.0f), 1e-3);
            // Horizontal speed is constant, so the time is distance over speed x cos(pitch): for
            // the first case 100 / (100 x 0.99875), about 1.0013.
            EXPECT_NEAR(distance / (c.speed * std::cos(pitch * kDegree)), flightTime, 1e-6);
        }
    }
}

// Games between computer players unfold from every digit of their aim: the flat aim must
// end on the very pitch that thirty halvings of the angle give.
TEST(Ballistics, TheFlatAimIsThePitchOfThirtyHalvingsToTheLastBit)
{
    // The reference answer. high stays at 45 or at a pitch whose path passes above the target,
    // while low takes the other half. Thirty halvings shrink the 125 degrees between them to about
    // 0.0000001.
    const auto halved = [](const GLVector3<double>& delta, float speed, float gravity) {
        const float distance = std::sqrt(static_cast<float>(delta.x * delta.x + delta.y * delta.y));
        double low = -80.0;
        double high = 45.0;
        for (int step = 0; step < 30; ++step) {
            const double middle = (low + high) / 2.0;
            (delta.z < trajectoryHeight(middle, distance, speed, gravity) ? high : low) = middle;
        }
        // Returns the upper end of the interval. The lower end or the middle would differ in the
        // last digits and break the exact comparison.
        return high;
    };
    // A fixed seed, so that a failure can be repeated with the same shots.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-1500.0, 1500.0);
    std::uniform_real_distribution<double> height(-400.0, 200.0);
    const float speeds[] = {25.0f, 60.0f, 100.0f, 300.0f};
    const float gravities[] = {0.0f, 3.7f, 10.0f};
    int flat = 0;
    for (int shot = 0; shot < 20000; ++shot) {
        // Dividing by 1 to 50 brings many targets close, down to within 30 units on each axis,
        // where an even spread over 1500 would rarely put one.
        const GLVector3<double> delta(across(random) / (1 + shot % 50), across(random) / (1 + shot % 50), height(random));
        // 4 speeds and 3 gravities have no common divisor, so every 12 shots go through all 12
        // pairs, among them those without gravity.
        const float speed = speeds[shot % 4];
        const float gravity = gravities[shot % 3];
        const float distance = std::sqrt(static_cast<float>(delta.x * delta.x + delta.y * delta.y));
        if (delta.z > trajectoryHeight(45.0, distance, speed, gravity))
            continue;  // steep or out of reach: halved as ever
        double yaw = 0;
        double pitch = 0;
        solveBallisticPitch(delta, speed, gravity, 8.0f, yaw, pitch);
        // Compared without any tolerance. The assertion ends the test at the first difference
        // instead of reporting thousands. The flight time is not looked at, so targets nearer than
        // 8 units are compared too.
        ASSERT_EQ(halved(delta, speed, gravity), pitch) << delta.x << " " << delta.y << " " << delta.z << " " << speed;
        ++flat;
    }
    // Makes sure that more than half of the shots were really compared, as the loop would also
    // pass if it skipped them all.
    EXPECT_GT(flat, 10000);
}

TEST_F(TankTest, AimingNeedsALivingTankWithAWeaponAndATargetBeyondEightUnits)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    EXPECT_TRUE(tank->aimAt({150, 150, 1}));
    EXPECT_NEAR(45.0, tank->getTurretYaw(), 0.5);
    EXPECT_GT(tank->getGunPitch(), 0.0);

    EXPECT_FALSE(tank->aimAt({5, 0, 2})) << "closer than 8 units";

    // Zero hit points make the tank a wreck. The call then fails before it touches the turret.
    tank->setHitPoints(0);
    tank->setTurretYaw(17.0);
    EXPECT_FALSE(tank->aimAt({150, 0, 0}));
    EXPECT_EQ(17.0, tank->getTurretYaw()) << "a wreck keeps its aim";

    // An empty map takes the equipment away, so the next tank is created without a weapon.
    ASSERT_TRUE(parseEquipment("<map/>"));
    Tank* const unarmed = world().createTank(tankAt({0, 0, 0}));
    unarmed->setTurretYaw(17.0);
    unarmed->setGunPitch(5.0);
    EXPECT_FALSE(unarmed->aimAt({150, 0, 0}));
    // Unlike a wreck, a living tank without a weapon loses its old aim: both angles go back to 0.
    EXPECT_EQ(0.0, unarmed->getTurretYaw());
    EXPECT_EQ(0.0, unarmed->getGunPitch());
}

TEST_F(TankTest, AWreckMarksItselfDestroyedAfterTheWreckTime)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    tank->update(1000000);
    EXPECT_FALSE(tank->isDestroyed()) << "a living tank stays";

    tank->setHitPoints(0);
    // The wreck time counts from here, and update() is given a point in time and not a step. The
    // end is inclusive: one unit earlier the wreck still stands.
    tank->setTimeOfDeath(2000);
    tank->update(2000 + tank->getWreckTime() - 1);
    EXPECT_FALSE(tank->isDestroyed());
    tank->update(2000 + tank->getWreckTime());
    EXPECT_TRUE(tank->isDestroyed());
}

TEST_F(TankTest, APickedUpBonusMovesFromTheBoxToTheTank)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    // A lasting bonus: an instant one takes effect and is gone at once.
    BonusBox* const full = world().createBonusBox(1, boxWith(true));
    // Fetched before the pick-up, because afterwards the box no longer knows its bonus.
    Bonus* const bonus = full->getBonus();
    full->pickUp(tank);
    EXPECT_TRUE(full->isDestroyed());
    // The box has to let go of the bonus, which now belongs to the tank; if both kept it, it would
    // be deleted twice.
    EXPECT_EQ(nullptr, full->getBonus());
    ASSERT_EQ(1u, tank->getActiveBonuses().size());
    EXPECT_EQ(bonus, tank->getActiveBonuses().front());
    EXPECT_EQ(tank, bonus->getTarget());

    BonusBox* const empty = world().createBonusBox(0, boxWith(false));
    empty->pickUp(tank);
    EXPECT_TRUE(empty->isDestroyed());
    EXPECT_EQ(1u, tank->getActiveBonuses().size());
}
