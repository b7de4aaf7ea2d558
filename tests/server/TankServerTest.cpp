#include "ServerGameFixture.h"

#include "foundation/GameClock.h"
#include "model/Bonus.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "server/GamePlaySettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using TankServer = ServerGameFixture;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Starts the match of the rules: one human, everybody ready.
void startMatch(GameServer& game, GamePlaySettings& rules)
{
    for (Player* player : game.getPlayers())
        player->ready = true;
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
}

} // namespace

TEST_F(TankServer, TheAimIsHeldWithinTheWeaponsPitchLimits)
{
    struct Case {
        double yaw;
        double pitch;
        double expectedYaw;
        double expectedPitch;
    };
    const Case cases[] = {
        {10, 60, 10, 45},   {20, -20, 20, -10},  {30, 12, 30, 12},         {kNaN, 5, 30, 12},
        {40, kNaN, 30, 12}, {kInfinity, 5, 30, 12}, {40, -kInfinity, 30, 12},
    };
    Tank& tank = createTank(addHuman());
    ASSERT_EQ(0, tank.getCurrentWeapon()) << "the first owned weapon is chosen at construction";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch);
        tank.setYawPitch(c.yaw, c.pitch);
        EXPECT_EQ(c.expectedYaw, tank.getTurretYaw());
        EXPECT_EQ(c.expectedPitch, tank.getGunPitch());
    }

    tank.setHitPoints(0);
    tank.setYawPitch(90, 0);
    EXPECT_EQ(30, tank.getTurretYaw()) << "a dead tank keeps its aim";
}

TEST_F(TankServer, AmmunitionStaysBetweenNoneAndWhatATankCarries)
{
    struct Case {
        int projectile;
        int start;
        int amount;
        int expected;
    };
    const Case cases[] = {
        {0, 90, 50, 100}, {0, 90, -200, 0}, {0, 90, 5, 95}, {1, 5, 10, 10},
    };
    Tank& tank = createTank(addHuman());
    for (const Case& c : cases) {
        tank.ammunition()[c.projectile] = c.start;
        tank.addAmmo(c.projectile, c.amount);
        EXPECT_EQ(c.expected, tank.getAmmunition()[c.projectile]);
    }
    for (const int unknown : {-1, -5, 2})
        tank.addAmmo(unknown, 10);
    EXPECT_EQ(2u, tank.getAmmunition().size());
}

TEST_F(TankServer, ASwitchedWeaponFiresOnceChangedAndReloaded)
{
    Tank& tank = createTank(addHuman());
    gGameClock.simulationTime = 10000;
    tank.selectWeapon(1);

    EXPECT_EQ(1, tank.getCurrentWeapon());
    EXPECT_EQ(1, tank.getCurrentProjectile());
    EXPECT_EQ(3000, tank.getReloadTime());
    // Cannon out (500) and mortar in (400), then the mortar's reload (3000).
    EXPECT_EQ(-1, tank.tryFire(13900));
    EXPECT_EQ(1, tank.tryFire(13901));
    EXPECT_EQ(4, tank.getAmmunition()[1]);
    EXPECT_EQ(-1, tank.tryFire(16901)) << "reloading from the shot";
    EXPECT_EQ(1, tank.tryFire(16902));
}

TEST_F(TankServer, TheFirstShotAfterASwitchWaitsForBothChangesAndTheReload)
{
    Tank& tank = createTank(addHuman());
    tank.ownedWeapons()[2] = true;
    gGameClock.simulationTime = 10000;
    // The cannon goes out in 500 ms, the rockets come in in 300 and reload in 1000.
    tank.selectWeapon(2);
    EXPECT_EQ(-1, tank.tryFire(11800));
    EXPECT_EQ(0, tank.tryFire(11801));
}

TEST_F(TankServer, ATankWithoutAmmunitionOrWeaponDoesNotFire)
{
    Tank& tank = createTank(addHuman());
    tank.ammunition()[0] = 0;
    EXPECT_EQ(-1, tank.tryFire(1000000));

    ASSERT_TRUE(parseMapText("<map><spawn_points><point x=\"0\" y=\"0\" z=\"0\" angle=\"0\"/></spawn_points></map>"));
    Tank unarmed(game);
    EXPECT_EQ(-1, unarmed.getCurrentWeapon()) << "a map without basic weapons";
    EXPECT_EQ(-1, unarmed.tryFire(1000000));
}

TEST_F(TankServer, WeaponsAreSteppedThroughTheOwnedOnesBothWays)
{
    Tank& tank = createTank(addHuman());
    tank.ownedWeapons()[2] = true;
    tank.ownedWeapons()[1] = false;
    ASSERT_EQ(0, tank.getCurrentWeapon());

    tank.nextWeapon();
    EXPECT_EQ(2, tank.getCurrentWeapon()) << "a weapon not owned is passed over";
    tank.nextWeapon();
    EXPECT_EQ(0, tank.getCurrentWeapon()) << "wrapping around";
    tank.previousWeapon();
    EXPECT_EQ(2, tank.getCurrentWeapon());

    tank.selectWeapon(1);
    tank.selectWeapon(7);
    tank.selectWeapon(-1);
    EXPECT_EQ(2, tank.getCurrentWeapon()) << "weapons not owned or unknown cannot be chosen";
}

TEST_F(TankServer, ADeathScoresOnlyWhileTheMatchRuns)
{
    const int killer = addHuman("killer");
    const int victim = addHuman("victim");
    GamePlaySettings& rules = setupRules();
    Tank& before = createTank(victim);
    before.setHitPoints(-5);
    gGameClock.simulationTime = 700;
    before.checkDeath(game.getPlayer(killer));
    EXPECT_EQ(700, before.getTimeOfDeath()) << "the tank dies all the same";
    EXPECT_EQ(0, game.getPlayer(killer)->kills);

    startMatch(game, rules);
    Tank& tank = createTank(victim, GLVector3<double>(80, 80, 10));
    tank.checkDeath(game.getPlayer(killer));
    EXPECT_FALSE(tank.hasDied()) << "alive";
    tank.setHitPoints(0);
    tank.checkDeath(game.getPlayer(killer));
    tank.checkDeath(game.getPlayer(killer));
    EXPECT_EQ(1, game.getPlayer(killer)->kills) << "a wreck dies once";
    EXPECT_EQ(1, game.getPlayer(killer)->score);
    EXPECT_EQ(1, game.getPlayer(victim)->deaths);
}

TEST_F(TankServer, AnOwnShotOrTheSuicideCommandCountsAsSuicide)
{
    const int id = addHuman();
    GamePlaySettings& rules = setupRules();
    startMatch(game, rules);

    Tank& ownShot = createTank(id);
    ownShot.setHitPoints(-1);
    ownShot.checkDeath(game.getPlayer(id));

    Tank& suicide = createTank(id, GLVector3<double>(80, 80, 10));
    suicide.setHitPoints(-1000000);
    suicide.setSuicide(true);
    suicide.checkDeath(nullptr);

    EXPECT_EQ(2, game.getPlayer(id)->deaths);
    EXPECT_EQ(-2, game.getPlayer(id)->score);
    EXPECT_EQ(0, game.getPlayer(id)->kills);
}

TEST_F(TankServer, LeavingTheMapCountsADeathInARunningMatch)
{
    const int id = addHuman();
    GamePlaySettings& rules = setupRules();
    Tank& tank = createTank(id);
    tank.handleOutOfBounds();
    EXPECT_EQ(0, game.getPlayer(id)->deaths);

    startMatch(game, rules);
    tank.handleOutOfBounds();
    EXPECT_EQ(1, game.getPlayer(id)->deaths);
    EXPECT_EQ(0, game.getPlayer(id)->score);
}

// Game time stamps wrap after 2^31 ms and again after 2^32 ms: a weapon change, a reload and
// a wreck's time that span either boundary take as long as anywhere else.
TEST_F(TankServer, ChangeReloadAndWreckTimesHoldAcrossTheWrapOfTheGameTime)
{
    for (const int32_t start : {INT32_MAX - 2000, -2000}) {
        SCOPED_TRACE(start);
        Tank& tank = createTank(addHuman());
        tank.ownedWeapons()[2] = true;
        gGameClock.simulationTime = start;
        // The cannon goes out in 500 ms, the rockets come in in 300 and reload in 1000.
        tank.selectWeapon(2);
        EXPECT_EQ(-1, tank.tryFire(gameTimeAfter(start, 1800)));
        EXPECT_EQ(0, tank.tryFire(gameTimeAfter(start, 1801)));
        EXPECT_EQ(-1, tank.tryFire(gameTimeAfter(start, 2801)));
        EXPECT_EQ(0, tank.tryFire(gameTimeAfter(start, 2802)));

        tank.setHitPoints(0);
        gGameClock.simulationTime = gameTimeAfter(start, 3000);
        tank.checkDeath(nullptr);
        ASSERT_TRUE(tank.hasDied());
        tank.update(gameTimeAfter(start, 3000 + tank.getWreckTime() - 1));
        EXPECT_FALSE(tank.isDestroyed());
        tank.update(gameTimeAfter(start, 3000 + tank.getWreckTime()));
        EXPECT_TRUE(tank.isDestroyed());
    }
    gGameClock.simulationTime = 0;
}

// A tank that has not fired for longer than half the stamps' range (weeks on a server that runs
// for months) is not taken for one whose gun is not ready yet, nor is a tank whose ready time
// was set before the clock came near the wrap.
TEST_F(TankServer, ALongIdleTankStillFires)
{
    Tank& tank = createTank(addHuman());
    gGameClock.simulationTime = 1000;
    tank.selectWeapon(0);
    int32_t now = 1000;
    // The simulation updates the tank every step; a quarter of the range at a time is enough
    // to show it, as the ready time is moved along whenever it lies far behind.
    // 3 7/8 times round the range: the ready time would seem an eighth of it ahead.
    for (int quarter = 0; quarter < 15; ++quarter) {
        now = gameTimeAfter(now, int64_t{1} << 30);
        tank.update(now);
    }
    now = gameTimeAfter(now, int64_t{1} << 29);
    tank.update(now);
    EXPECT_EQ(0, tank.tryFire(now));

    Tank& fresh = createTank(addHuman());
    EXPECT_EQ(0, fresh.tryFire(INT32_MIN + 5000)) << "made at 1 s, first asked just past 2^31 ms";
    gGameClock.simulationTime = 0;
}
