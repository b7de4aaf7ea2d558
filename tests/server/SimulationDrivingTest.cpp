// Tanks on the terrain: they come to rest on it, drive, turn and hold on slopes.

#include "SimulationFixture.h"

#include "model/BonusBox.h"
#include "model/EntityCreationParams.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/CommanderServer.h"
#include "server/GameServer.h"
#include "server/ServerPhysicsData.h"
#include "server/TaskSimulationServer.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Reads the PhysicsBodyData that the server hangs on the body as its ODE user data. The cast is
// unchecked, so pass only bodies that carry such a record, as the two tracks of a tank do.
const PhysicsBodyData& recordOf(dBodyID body)
{
    return *static_cast<const PhysicsBodyData*>(dBodyGetData(body));
}

// Turns the entity's own up axis into world space and takes its z, which is the cosine of the
// tilt: 1 is upright, 0 lies on a side, negative is upside down. A bound of 0.99 allows about 8
// degrees, 0.95 about 18 and 0.85 about 32.
double uprightness(const WorldEntity& entity)
{
    return entity.getOrientation().rotate(GLVector3<double>(0, 0, 1)).z;
}

} // namespace

class SimulationDriving : public SimulationFixture {
};

TEST_F(SimulationDriving, ADroppedTankComesToRestOnTheTerrain)
{
    loadMap(flatMap());
    Tank& tank = addTank(addPlayer(), 128, 128, 30, 3.0);
    run(3000);

    const double ground = groundAt(128, 128);
    // The model's origin lies 0.6 above the bottom of its wheels.
    EXPECT_NEAR(ground + 0.6, tank.getPosition().z, 0.3);
    // The drop is straight down on flat ground, so settling may not shift the tank sideways by
    // more than a little.
    EXPECT_NEAR(128.0, tank.getPosition().x, 0.2);
    EXPECT_NEAR(128.0, tank.getPosition().y, 0.2);
    EXPECT_LT(tank.getVelocity().length(), 0.05);
    EXPECT_NEAR(30.0, headingOf(tank.getOrientation()), 0.5);
    const TankPhysicsData& physics = static_cast<const TankPhysicsData&>(*tank.getPhysicsData());
    // Both tracks must report contact, since a tank propped up on one side could still pass the
    // height check.
    EXPECT_EQ(1, recordOf(physics.leftTrack()).onGround);
    EXPECT_EQ(1, recordOf(physics.rightTrack()).onGround);
}

TEST_F(SimulationDriving, TheForwardFlagDrivesTheTankAlongItsHeading)
{
    loadMap(flatMap());
    // Four seconds at 48 units per second are at most 192 units, so starting at x = 60 the tank
    // ends before 252 and stays on the 256-unit map.
    Tank& tank = addTank(addPlayer(), 60, 128, 0);
    // The tank first falls and settles, so that the start position is not taken in the air.
    run(1000);
    const GLVector3<double> start = tank.getPosition();
    tank.setControl(kControlForward, true);
    run(4000);

    const GLVector3<double> moved = tank.getPosition() - start;
    // Full speed is the definition's 48 units per second of game time.
    EXPECT_GT(moved.x, 100.0);
    // The lower bound leaves room for the time spent accelerating; the upper one holds because the
    // tank may not beat its top speed over 4 seconds.
    EXPECT_LT(moved.x, 4 * 48.0);
    EXPECT_NEAR(0.0, moved.y, 3.0);
    EXPECT_NEAR(groundAt(tank.getPosition().x, 128) + 0.6, tank.getPosition().z, 0.3);
}

TEST_F(SimulationDriving, TheTurnFlagsTurnTheTankAboutItsUpAxis)
{
    struct Case {
        TankControl control;
        double direction;
    };
    for (const Case& c : {Case{kControlLeft, 1.0}, Case{kControlRight, -1.0}}) {
        // Each case loads the map anew, which cleans up the previous tank, so the heading starts
        // from 0 again.
        loadMap(flatMap());
        Tank& tank = addTank(addPlayer(), 128, 128, 0);
        run(1000);
        tank.setControl(c.control, true);
        // Kept short because headingOf wraps at 180 degrees: a longer turn could come out with the
        // wrong sign.
        run(250);
        const double turned = headingOf(tank.getOrientation());
        // The factor folds both cases into one check: a right turn of -40 degrees times -1 gives
        // 40.
        EXPECT_GT(turned * c.direction, 10.0);
        EXPECT_LT(turned * c.direction, 90.0);
        EXPECT_GT(uprightness(tank), 0.99);
    }
}

TEST_F(SimulationDriving, TheDriveAcceleratesSlowsAndSplitsTheSpeedBetweenTheTracks)
{
    // The Hornet: 48 units per second at most, engine power 70000, weight 30000, turning 6;
    // at the default step the drive factor is 0.25.
    const double top = 48.0 * 0.25;
    // The speed one step of full drive adds: 0.75 * 1458.33 / 30000, about 0.0365. Coasting loses
    // half of that per step.
    const double push = 3.0 * 0.25 * (70000.0 / 48.0) / 30000.0;
    struct Case {
        const char* what;
        double speed;
        std::vector<TankControl> controls;
        double speedAfter;
        double leftTrack;
        double rightTrack;
    };
    // When driving straight, the tracks get the speed from before the step, so from rest they
    // still show 0. A turn works from the speed after it: turning left from 2.0 gives 2.0 - 0.0182
    // = 1.9818, then 0.7818 on the left track and 7.9818 on the right. Opposite pedals or opposite
    // turns cancel each other, but only the pair of pedals also stops the coasting loss.
    const Case cases[] = {
        {"forward from rest", 0.0, {kControlForward}, push, 0.0, 0.0},
        {"forward at the top speed", top - 0.001, {kControlForward}, top, top - 0.001, top - 0.001},
        {"backward", 0.0, {kControlBack}, -push, 0.0, 0.0},
        {"both pedals", 1.0, {kControlForward, kControlBack}, 1.0, 1.0, 1.0},
        {"coasting", 1.0, {}, 1.0 - push / 2, 1.0, 1.0},
        {"coasting below the least speed", 0.00005, {}, 0.00005, 0.00005, 0.00005},
        {"turning left", 2.0, {kControlLeft}, 2.0 - push / 2, 2.0 - push / 2 - 1.2, 2.0 - push / 2 + 6.0},
        {"turning right", 2.0, {kControlForward, kControlRight}, 2.0 + push, 2.0 + push + 6.0, 2.0 + push - 1.2},
        {"both turns", 2.0, {kControlLeft, kControlRight}, 2.0 - push / 2, 2.0, 2.0},
    };
    loadMap(flatMap());
    Tank& tank = addTank(addPlayer(), 128, 128, 0);
    TankPhysicsData& drive = static_cast<TankPhysicsData&>(*tank.getPhysicsData());
    run(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tank is shared by the cases, so the flags of the one before must be released first.
        for (int control = 0; control < kControlCount; ++control)
            tank.setControl(static_cast<TankControl>(control), false);
        for (const TankControl control : c.controls)
            tank.setControl(control, true);
        // Overwriting the speed makes each case independent of what the earlier ones left behind.
        drive.driveSpeed = c.speed;
        // The expected values are those of exactly one step; a second one would add another push.
        run(5);
        EXPECT_NEAR(c.speedAfter, drive.driveSpeed, 1e-12);
        EXPECT_NEAR(c.leftTrack, drive.leftTrackSpeed, 1e-12);
        EXPECT_NEAR(c.rightTrack, drive.rightTrackSpeed, 1e-12);
    }
}

TEST_F(SimulationDriving, ATankThatDrivesIntoABonusBoxPicksItUp)
{
    loadMap(flatMap());
    const int player = addPlayer();
    Tank& tank = addTank(player, 100, 128, 0);
    BonusBoxCreationParams params;
    // The box is dropped 25 units ahead of the tank, on the line it will drive along.
    params.position = GLVector3<double>(125, 128, groundAt(125, 128) + 3);
    params.withBonus = true;
    // Bonus 0 is a repair kit of 50 hit points.
    const int box = game.getWorld()->createBonusBox(0, params)->getId();
    // Time for the box to land and the tank to settle. The box must still exist afterwards, or its
    // later absence would prove nothing about the pickup.
    run(1000);
    ASSERT_NE(nullptr, game.getWorld()->getEntity(box)) << "the box lies on the ground";
    // Lowered so that the repair shows: 40 + 50 gives the 90 checked below.
    tank.setHitPoints(40);

    tank.setControl(kControlForward, true);
    run(1500);

    EXPECT_EQ(nullptr, game.getWorld()->getEntity(box));
    EXPECT_TRUE(simulation().bonusBoxIds().empty());
    EXPECT_EQ(90, tank.getHitPoints());
    EXPECT_GT(uprightness(tank), 0.95);
}

TEST_F(SimulationDriving, TanksHoldOnASlopeAndClimbIt)
{
    loadMap(slopeMap(20.0));
    Tank& uphill = addTank(addPlayer(), 300, 128, 0, 4.0);
    // The second tank stands 256 units away in y, so the two cannot meet, and its heading of 90
    // puts it across the slope.
    Tank& across = addTank(addPlayer(), 300, 384, 90, 4.0);
    // The landing and first settling are left out of the creep measured over the next 5 seconds.
    run(2000);
    const GLVector3<double> uphillStart = uphill.getPosition();
    const GLVector3<double> acrossStart = across.getPosition();
    run(5000);
    // Left alone, a tank creeps a little on its tracks' slip, but does not slide away.
    EXPECT_LT((uphill.getPosition() - uphillStart).length(), 2.0);
    EXPECT_LT((across.getPosition() - acrossStart).length(), 2.0);

    const double height = uphill.getPosition().z;
    uphill.setControl(kControlForward, true);
    run(2000);
    // Gaining 12 units of height at 20 degrees takes about 35 units of travel along the slope.
    EXPECT_GT(uphill.getPosition().z - height, 12.0);
    // Lying flat on the slope already gives cos 20 = 0.94, so this leaves about 12 degrees more
    // for pitching.
    EXPECT_GT(uprightness(uphill), 0.85);
}

TEST_F(SimulationDriving, TanksSettleOnEverySpawnPointOfTheMainMap)
{
    loadDataMap("green_valley.xml");
    std::vector<Tank*> tanks;
    for (const SpawnPoint& spawn : game.getSpawnPoints()) {
        for (int definition = 0; definition < 2; ++definition) {
            EntityCreationParams params;
            // Both tanks of a spawn point, one behind the other.
            const GLVector3<double> behind =
                GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 0, 1), spawn.angle).rotate(GLVector3<double>(-12.0 * definition, 0, 0));
            // Definition 0 stands on the point itself and definition 1 is 12 units back along the
            // spawn heading.
            params.position = GLVector3<double>(spawn.x, spawn.y, 0) + behind;
            // The spawn's z counts from the ground, and the ground is looked up at the shifted
            // place because it may differ from that at the point.
            params.position.z = groundAt(params.position.x, params.position.y) + spawn.z;
            params.orientation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 0, 1), spawn.angle);
            params.definitionId = definition;
            params.playerId = addPlayer();
            tanks.push_back(game.getWorld()->createTank(params));
        }
    }
    // The positions after these 2 seconds are the reference; during the next 3 each tank may move
    // less than one unit.
    run(2000);
    std::vector<GLVector3<double>> settled;
    for (const Tank* tank : tanks)
        settled.push_back(tank->getPosition());
    run(3000);
    for (size_t i = 0; i < tanks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(uprightness(*tanks[i]), 0.95);
        EXPECT_LT((tanks[i]->getPosition() - settled[i]).length(), 1.0);
    }
}

// Players who all ask for a tank at once, one more than the map has spawn points: each gets
// one, none inside another, and each stands where it entered and drives away.
TEST_F(SimulationDriving, OneTankMoreThanTheMapHasSpawnPointsAllStandFreeAndDrive)
{
    loadDataMap("green_valley.xml");
    CommanderServer commander;
    // With one tank more than points, at least one cannot have a point to itself.
    const size_t count = game.getSpawnPoints().size() + 1;
    std::vector<Tank*> tanks;
    std::vector<GLVector3<double>> entered;
    for (size_t index = 0; index < count; ++index) {
        const int id = addPlayer();
        // Both kinds of tank, the larger one among them.
        commander.execute("/newtank " + std::to_string(index % 2), id);
        Tank* const tank = game.getPlayer(id)->tank;
        ASSERT_NE(nullptr, tank) << "tank " << index;
        tanks.push_back(tank);
        // Taken before any step runs, so it is the place the server chose and not where physics
        // moved the tank.
        entered.push_back(tank->getPosition());
    }
    for (size_t index = 0; index < count; ++index) {
        // Compares each pair once: for index 2 that is 0-2 and 1-2.
        for (size_t other = 0; other < index; ++other) {
            // Distance is measured on the ground plane, so a difference in height does not count
            // as clearance.
            EXPECT_GE(std::hypot(entered[index].x - entered[other].x, entered[index].y - entered[other].y),
                      GameServer::kSpawnClearance)
                << "tanks " << other << " and " << index;
        }
    }
    run(3000);
    std::vector<GLVector3<double>> settled;
    for (size_t index = 0; index < count; ++index) {
        SCOPED_TRACE("tank " + std::to_string(index));
        const GLVector3<double>& at = tanks[index]->getPosition();
        EXPECT_LT(std::hypot(at.x - entered[index].x, at.y - entered[index].y), 1.0) << "stands where it entered";
        EXPECT_GT(uprightness(*tanks[index]), 0.95);
        // Stored by value: the drive below is measured against this place after the tank has moved
        // on.
        settled.push_back(at);
        // Backwards: one point of the map faces a rock close ahead.
        tanks[index]->setControl(kControlBack, true);
    }
    // No step runs while the loop above sets the controls, so all the tanks start backing at the
    // same moment.
    run(1500);
    for (size_t index = 0; index < count; ++index) {
        SCOPED_TRACE("tank " + std::to_string(index));
        const GLVector3<double>& at = tanks[index]->getPosition();
        EXPECT_GT(std::hypot(at.x - settled[index].x, at.y - settled[index].y), 10.0) << "drives";
    }
}
