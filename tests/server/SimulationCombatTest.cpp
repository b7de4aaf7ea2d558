// Shots: who fires, what the rays hit, what the players are told and what the blasts do.

#include "SimulationFixture.h"

#include "foundation/Settings.h"
#include "model/EntityCreationParams.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/EntitiesServer.h"
#include "server/GamePlaySettings.h"
#include "server/ServerPhysicsData.h"
#include "server/TaskSimulationServer.h"

#include <cmath>
#include <string>

namespace {

const int kCannon = 0;
const int kMachineGun = 3;

} // namespace

class SimulationCombat : public SimulationFixture {
protected:
    int projectileCount() const
    {
        int count = 0;
        for (const WorldEntity* entity : game.getWorld()->getEntities())
            count += entity->getTypeCode() == kEntityProjectile ? 1 : 0;
        return count;
    }

    // Holds the trigger until the first shot has hit something (two seconds at most: a tank
    // made a moment ago still brings its gun in and loads it); the damage the shot carried.
    int fireOnce(Tank& tank)
    {
        const size_t before = services.collisions.size();
        int damage = 0;
        tank.setControl(kControlFire, true);
        for (int waited = 0; waited < 2000 && services.collisions.size() == before; waited += 5) {
            run(5);
            for (const WorldEntity* entity : game.getWorld()->getEntities()) {
                if (entity->getTypeCode() == kEntityProjectile)
                    damage = static_cast<const Projectile*>(entity)->getDamage();
            }
        }
        tank.setControl(kControlFire, false);
        return damage;
    }
};

TEST_F(SimulationCombat, AShotHitsTheTankItWasAimedAtAndDamagesIt)
{
    loadMap(flatMap());
    Tank& shooter = addTank(addPlayer("shooter"), 60, 128, 0, 2.5);
    Tank& target = addTank(addPlayer("target"), 160, 128, 180, 2.5);
    run(1000);
    const int shells = shooter.getAmmunition()[0];
    ASSERT_TRUE(shooter.aimAt(target.getPosition()));

    const int damage = fireOnce(shooter);

    ASSERT_EQ(1u, services.collisions.size());
    const CollisionRecord& hit = services.collisions[0];
    EXPECT_EQ(target.getId(), hit.entityId);
    // The shot meets the front of the hull, and the normal points out of it at the shooter.
    EXPECT_NEAR(160.0 - 4.8, hit.position.x, 0.1);
    EXPECT_LT(hit.normal.x, -0.99);
    EXPECT_EQ(shells - 1, shooter.getAmmunition()[0]);
    // The shell bursts where it hit.
    double blast = 0.0;
    ASSERT_TRUE(blastDamage(8.0, damage, (target.getPosition() - hit.position).length(), blast));
    EXPECT_GT(static_cast<int>(blast), 0);
    EXPECT_EQ(100 - static_cast<int>(blast), target.getHitPoints());
    EXPECT_EQ(100, shooter.getHitPoints());
    EXPECT_EQ(0, projectileCount()) << "the shell is gone after its hit";
}

TEST_F(SimulationCombat, HitsThatTakeTheLastHitPointsKillTheTankAndScore)
{
    loadMap(flatMap());
    const int shooterId = addPlayer("shooter");
    const int targetId = addPlayer("target");
    GamePlaySettings& rules = *game.getGamePlaySettings();
    for (Player* player : game.getPlayers())
        player->ready = true;
    rules.tick();
    ASSERT_EQ(GamePlaySettings::kMatchRunning, rules.getState());
    Tank& shooter = addTank(shooterId, 60, 128, 0, 2.5);
    Tank& target = addTank(targetId, 160, 128, 180, 2.5);
    run(1000);
    target.setHitPoints(20);
    ASSERT_TRUE(shooter.aimAt(target.getPosition()));

    for (int shot = 0; shot < 5 && target.getHitPoints() > 0; ++shot) {
        fireOnce(shooter);
        run(1500);
    }

    EXPECT_LE(target.getHitPoints(), 0);
    EXPECT_TRUE(target.hasDied());
    EXPECT_EQ(1, game.getPlayer(shooterId)->kills);
    EXPECT_EQ(1, game.getPlayer(targetId)->deaths);
    const GLVector3<double> wreck = target.getPosition();
    target.setControl(kControlForward, true);
    run(500);
    EXPECT_FALSE(target.isControlActive(kControlForward)) << "a wreck does not drive";
    EXPECT_LT((target.getPosition() - wreck).length(), 0.5);
}

TEST_F(SimulationCombat, AHitOfTheGroundIsReportedWithoutAnEntityAndAShotWithoutBlastHurtsNobody)
{
    loadMap(flatMap());
    Tank& shooter = addTank(addPlayer("shooter"), 60, 128, 0, 2.5);
    Tank& bystander = addTank(addPlayer("bystander"), 100, 136, 0, 2.5);
    shooter.selectWeapon(kMachineGun);
    run(1000);
    ASSERT_EQ(kMachineGun, shooter.getCurrentWeapon());
    // Low along the ground, to land beside the other tank.
    shooter.setYawPitch(0.0, -5.0);

    fireOnce(shooter);

    ASSERT_EQ(1u, services.collisions.size());
    const CollisionRecord& hit = services.collisions[0];
    EXPECT_EQ(-1, hit.entityId);
    EXPECT_NEAR(groundAt(hit.position.x, hit.position.y), hit.position.z, 0.01);
    EXPECT_GT(hit.normal.z, 0.99);
    EXPECT_EQ(100, bystander.getHitPoints());
    EXPECT_EQ(100, shooter.getHitPoints());
}

TEST_F(SimulationCombat, OnlyALiveTankWithItsGunInTheOpenFires)
{
    struct Case {
        const char* what;
        // Ground of the map as a function of the sample column.
        std::function<int(int)> ground;
        int hitPoints;
        int shots;
    };
    const Case cases[] = {
        {"in the open", [](int) { return 20; }, 100, 1},
        {"dead", [](int) { return 20; }, 0, 0},
        // A cliff rises from x = 104 up to 25 units, right where the muzzle is.
        {"gun in a cliff", [](int column) { return column >= 27 ? 120 : 20; }, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMap map;
        map.sample = [&c](int x, int) { return c.ground(x); };
        loadMap(map);
        Tank& tank = addTank(addPlayer(), 99, 128, 0, 2.5);
        run(1000);
        tank.setHitPoints(c.hitPoints);
        if (c.hitPoints <= 0)
            tank.setTimeOfDeath(time);
        tank.setControl(kControlFire, true);
        const int shells = tank.getAmmunition()[kCannon];
        // The gun is ready a little after the first second; one reload time follows.
        run(1200);
        EXPECT_EQ(c.shots, shells - tank.getAmmunition()[kCannon]);
    }
}

TEST_F(SimulationCombat, ABlastAtAnEntitysCentreHurtsItButPushesItNowhere)
{
    loadMap(flatMap());
    const int owner = addPlayer();
    Tank& tank = addTank(owner, 128, 128, 0, 2.5);
    run(1000);
    EntityCreationParams params;
    params.position = tank.getPosition();
    params.definitionId = 0;
    params.playerId = owner;
    Projectile& shell = *game.getWorld()->createProjectile(params);
    shell.handleCollisionLandscapeServer(tank.getPosition(), GLVector3<double>(0, 0, 1));
    const int damage = shell.getDamage();

    run(50);

    EXPECT_EQ(100 - damage, tank.getHitPoints());
    EXPECT_TRUE(std::isfinite(tank.getPosition().length()));
    EXPECT_LT(tank.getVelocity().length(), 0.1);
    EXPECT_EQ(0, projectileCount());
}

TEST_F(SimulationCombat, AProjectileThatDidNotMoveCastsNoRay)
{
    gSettings.set("gravity_constant", "0");
    loadMap(flatMap());
    gSettings.set("gravity_constant", "10.0");
    const int owner = addPlayer();
    addTank(owner, 60, 128, 0, 2.5);
    EntityCreationParams params;
    params.position = GLVector3<double>(128, 128, 40);
    params.definitionId = 0;
    params.playerId = owner;
    Projectile& shell = *game.getWorld()->createProjectile(params);
    shell.setVelocity(GLVector3<double>());
    shell.setVelocityPending(true);

    run(20);

    EXPECT_FALSE(shell.hasHit());
    EXPECT_EQ(1, projectileCount());
    EXPECT_DOUBLE_EQ(40.0, shell.getPosition().z);
}

// A battle that goes on while the game time passes 2^31 ms (the stamps turn negative) or 2^32
// ms (they come back to 0): shots are fired, reloaded and hit on either side of the boundary,
// the target dies, and its wreck goes after the wreck time.
TEST_F(SimulationCombat, ABattleGoesOnAcrossTheWrapOfTheGameTime)
{
    for (const int32_t start : {INT32_MAX - 2000, -2000}) {
        SCOPED_TRACE(start);
        time = start;
        gGameClock.simulationTime = start;
        loadMap(flatMap());
        Tank& shooter = addTank(addPlayer("shooter"), 60, 128, 0, 2.5);
        Tank& target = addTank(addPlayer("target"), 160, 128, 180, 2.5);
        const int targetId = target.getId();
        run(1000);
        target.setHitPoints(60);
        ASSERT_TRUE(shooter.aimAt(target.getPosition()));

        const size_t hitsBefore = services.collisions.size();
        for (int shot = 0; shot < 10 && target.getHitPoints() > 0; ++shot) {
            fireOnce(shooter);
            run(1500);
        }
        EXPECT_GE(services.collisions.size() - hitsBefore, 2u);
        EXPECT_GT(gameTimeSpan(start, time), 2000) << "the battle went past the boundary";
        ASSERT_LE(target.getHitPoints(), 0);
        ASSERT_TRUE(target.hasDied());
        run(gSettings.getInt("tank_wreck_last") * 1000 + 100);
        EXPECT_EQ(nullptr, game.getWorld()->getEntity(targetId)) << "the wreck is gone";
    }
}

// The next map's static objects take the place of the last map's, as many of them: shots and
// tanks meet the new ones, and nothing is left of the old.
TEST_F(SimulationCombat, AMapsStaticObjectsReplaceAsManyOfTheLastMapsOnes)
{
    const auto wallAt = [](int x) {
        TestMap map = flatMap();
        // The wall's shape stands on its origin: it reaches from 17 up to 41.
        map.staticObjects = "<entity x=\"" + std::to_string(x) + "\" y=\"128\" z=\"17\" rot_x=\"0\" rot_y=\"0\""
                            " rot_z=\"1\" angle=\"0\" model_name=\"tests/fixtures/server/physics/wall.xml\" />";
        return map;
    };
    loadMap(wallAt(100));
    Tank& first = addTank(addPlayer("first"), 100, 128, 0, 50);
    run(1500);
    ASSERT_GT(first.getPosition().z, 41.0) << "on the first map's wall";

    loadMap(wallAt(160));
    Tank& shooter = addTank(addPlayer("shooter"), 60, 128, 0, 2.5);
    run(1000);
    ASSERT_TRUE(shooter.aimAt(GLVector3<double>(158, 128, 29)));
    fireOnce(shooter);
    ASSERT_FALSE(services.collisions.empty());
    const CollisionRecord& hit = services.collisions.back();
    EXPECT_NEAR(158.0, hit.position.x, 0.5) << "the shot meets the new wall's face, not the old wall";

    const int whereTheOldStood = addTank(addPlayer("old"), 100, 128, 0, 50).getId();
    const int onTheNew = addTank(addPlayer("new"), 160, 128, 0, 50).getId();
    run(2000);
    const WorldEntity* const fallen = game.getWorld()->getEntity(whereTheOldStood);
    const WorldEntity* const resting = game.getWorld()->getEntity(onTheNew);
    ASSERT_NE(nullptr, fallen);
    ASSERT_NE(nullptr, resting);
    EXPECT_LT(fallen->getPosition().z, groundAt(100, 128) + 5) << "fell to the ground";
    EXPECT_GT(resting->getPosition().z, 41.0) << "rests on the new wall";
}
