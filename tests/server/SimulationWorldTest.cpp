// What a step does to the world besides motion and shots: bonus boxes, the map's edges,
// leaving players and history points; and how the physics library's failures end the server.

#include "SimulationFixture.h"

#include "LogCapture.h"
#include "model/BonusBox.h"
#include "model/EntityCreationParams.h"
#include "model/HistoryPoint.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/OdeSession.h"
#include "server/TaskSimulationServer.h"

#include <ode/ode.h>

#include <list>

namespace {

// The ids come in the order of the world's entity list. The caller compares them with the
// simulation's own list by `==`, so the two must agree in order as well as in content.
std::list<int> boxIds(const World& world)
{
    std::list<int> ids;
    for (const WorldEntity* entity : world.getEntities()) {
        if (entity->getTypeCode() == kEntityBonusBox)
            ids.push_back(entity->getId());
    }
    return ids;
}

} // namespace

class SimulationWorld : public SimulationFixture {
protected:
    // Makes a box directly in the world, outside the random drops. The returned pointer is good
    // only while the world keeps the box, so a test whose next step may remove it holds on to the
    // id instead.
    BonusBox* dropBox(const GLVector3<double>& position)
    {
        BonusBoxCreationParams params;
        params.position = position;
        params.withBonus = true;
        return game.getWorld()->createBonusBox(0, params);
    }
};

TEST_F(SimulationWorld, BonusBoxesAppearAtRandomAndTheOldestGoesBeyondTheMapsLimit)
{
    TestMap map;
    map.maxBonusBoxes = 2;
    // A box of bonus 0 every step.
    bonusOccurrences = {1000000};
    loadMap(map);

    // One step of 5 ms, which at this occurrence makes one box.
    run(5);
    ASSERT_EQ(1u, simulation().bonusBoxIds().size());
    // This reference may be used only up to the next run, which removes the box it names.
    const WorldEntity& first = *game.getWorld()->getEntity(simulation().bonusBoxIds().front());
    // Ten units in from every edge, 20 above the ground.
    EXPECT_GE(first.getPosition().x, 10.0);
    EXPECT_LE(first.getPosition().x, 256.0 - 10.0);
    EXPECT_GE(first.getPosition().y, 10.0);
    EXPECT_LE(first.getPosition().y, 256.0 - 10.0);
    // The ground height is cut to a whole number before the 20 is added: ground at 12.7 puts the
    // box at 32.0, not 32.7.
    EXPECT_DOUBLE_EQ(static_cast<int>(groundAt(first.getPosition().x, first.getPosition().y)) + 20.0,
                     first.getPosition().z);

    // Two more steps make the second and third boxes. The third exceeds the limit of two, so the
    // box at the front of the list goes.
    run(10);
    const std::list<int> ids = simulation().bonusBoxIds();
    ASSERT_EQ(2u, ids.size()) << "the third box pushed the first one out";
    EXPECT_EQ(ids, boxIds(*game.getWorld()));
    // Ids are handed out one after another, so the id just below the oldest remaining box is that
    // of the removed one. This holds only while nothing else is created between the drops.
    EXPECT_EQ(nullptr, game.getWorld()->getEntity(ids.front() - 1));
}

TEST_F(SimulationWorld, AMapWithoutRoomForBoxesGetsNoneButKeepsABoxMadeAnyway)
{
    TestMap map;
    map.maxBonusBoxes = 0;
    bonusOccurrences = {1000000};
    loadMap(map);

    // Ten steps, each of which would make a box if the map had room.
    run(50);
    EXPECT_TRUE(boxIds(*game.getWorld()).empty());

    BonusBox* const box = dropBox(GLVector3<double>(128, 128, 30));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(box, game.getWorld()->getEntity(box->getId())) << "a new box is not pushed out by itself";
    EXPECT_NE(nullptr, box->getPhysicsData());
}

TEST_F(SimulationWorld, EntitiesOnOrBeyondTheMapsEdgeAreRemoved)
{
    TestMap map;
    loadMap(map);
    // The map's boundaries lie 20 beyond the terrain's 256.
    const int onEdge = dropBox(GLVector3<double>(276.0, 128, 30))->getId();
    // The boundary itself counts as outside: 256 + 20 = 276 is removed, while 275.9 stays.
    const int inside = dropBox(GLVector3<double>(275.9, 128, 30))->getId();

    run(5);

    EXPECT_EQ(nullptr, game.getWorld()->getEntity(onEdge));
    EXPECT_NE(nullptr, game.getWorld()->getEntity(inside));
    EXPECT_EQ(std::list<int>{inside}, simulation().bonusBoxIds());
}

TEST_F(SimulationWorld, ALeavingPlayerGoesWithHisTankAndShotsInTheNextStep)
{
    TestMap map;
    loadMap(map);
    const int staying = addPlayer("staying");
    const int leaving = addPlayer("leaving");
    addTank(staying, 60, 60);
    Tank& tank = addTank(leaving, 120, 120);
    const int tankId = tank.getId();
    EntityCreationParams params;
    params.position = GLVector3<double>(120, 140, 40);
    params.definitionId = 0;
    params.playerId = leaving;
    // Only the ids of tank and shot are kept for the checks, as both objects are gone after the
    // step.
    const int shotId = game.getWorld()->createProjectile(params)->getId();
    tank.setControl(kControlForward, true);

    // The player is dropped between steps; one step must then clear away his tank, his shot and
    // the player himself.
    game.dropPlayer(leaving);
    run(5);

    EXPECT_EQ(nullptr, game.getWorld()->getEntity(tankId));
    EXPECT_EQ(nullptr, game.getWorld()->getEntity(shotId));
    EXPECT_TRUE(simulation().projectileIds().empty());
    EXPECT_FALSE(game.isValidPlayer(leaving));
    EXPECT_TRUE(game.isValidPlayer(staying));
}

TEST_F(SimulationWorld, BodiesHighAboveTheTerrainStillMeet)
{
    TestMap map;
    loadMap(map);
    BonusBox& upper = *dropBox(GLVector3<double>(128, 128, 100));
    BonusBox& lower = *dropBox(GLVector3<double>(128, 128, 95));
    lower.setVelocity(GLVector3<double>(0, 0, 30));
    lower.setVelocityPending(true);

    // Ten steps of 0.02 s of physics time make 0.2 s. At 30 units a second the lower box would
    // rise about 6 units, gravity aside, which is more than the 5 between the centres. The upper
    // box starts at rest, so only a hit can give it an upward velocity.
    run(50);

    EXPECT_GT(upper.getVelocity().z, 0.0) << "the lower box knocked the upper one up";
    EXPECT_LT(lower.getPosition().z, upper.getPosition().z);
}

TEST_F(SimulationWorld, EveryStepLeavesAHistoryPointOfEachEntity)
{
    TestMap map;
    loadMap(map);
    Tank& tank = addTank(addPlayer(), 60, 60);
    BonusBox& box = *dropBox(GLVector3<double>(100, 100, 30));
    const int start = time;

    // Three steps, stamped start, start + 5 and start + 10. Index 0 is the newest point, so index
    // 2 is the first step's.
    run(15);

    // The casts give both pointers one type, without which the braced list would not compile.
    for (const WorldEntity* entity : {static_cast<const WorldEntity*>(&tank), static_cast<const WorldEntity*>(&box)}) {
        ASSERT_NE(nullptr, entity->getHistoryPoint(2));
        EXPECT_EQ(start, entity->getHistoryPoint(2)->time);
        EXPECT_EQ(start + 10, entity->getHistoryPoint(0)->time);
        EXPECT_EQ(entity->getHistoryPoint(0), entity->getCurrentHistoryPoint());
        EXPECT_EQ(entity->getPosition(), entity->getCurrentHistoryPoint()->position);
    }
    EXPECT_NE(nullptr, dynamic_cast<const TanksHistoryPoint*>(tank.getCurrentHistoryPoint()));
}

TEST(OdeFailures, ErrorsAndInternalChecksEndTheServerWhileMessagesAreWarnings)
{
    // The statement runs in a child process, so its exit does not end the test program. The
    // pattern is matched against the child's error output, which is why the log is echoed there.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            OdeSession session;
            dDebug(2, "a broken %s", "world");
        },
        ::testing::ExitedWithCode(1), "E .*ODE 2: a broken world.*die :-\\(");
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            OdeSession session;
            dError(1, "out of %d", 7);
        },
        ::testing::ExitedWithCode(1), "ODE 1: out of 7.*die :-\\(");

    LogCapture log;
    OdeSession session;
    // A message returns to its caller, so this part runs in the test's own process, where the
    // capture can see the log.
    dMessage(3, "only %s", "advice");
    EXPECT_TRUE(log.has("W "));
    EXPECT_TRUE(log.has("ODE 3: only advice"));
}

// A hull's box meets the ground whichever way it lies: on its roof or side, on flat ground or
// across a slope, an overturned tank rests on its hull rather than sinking into the terrain.
TEST_F(SimulationWorld, AnOverturnedTankRestsOnItsHull)
{
    struct Case {
        const char* what;
        double slopeDegrees;
        GLVector3<double> rollAxis;
        double rollDegrees;
    };
    const Case cases[] = {
        {"on its roof", 0.0, GLVector3<double>(1, 0, 0), 180.0},
        {"on its side", 0.0, GLVector3<double>(1, 0, 0), 90.0},
        {"on its roof across a slope", 20.0, GLVector3<double>(1, 0, 0), 180.0},
        {"on its nose down a slope", 20.0, GLVector3<double>(0, 1, 0), 160.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool flat = c.slopeDegrees == 0.0;
        loadMap(flat ? flatMap() : slopeMap(c.slopeDegrees));
        // The middle of the map, on the slope well above its foot.
        const double x = flat ? 128.0 : 250.0;
        const double y = flat ? 128.0 : 256.0;
        EntityCreationParams params;
        // The tank starts 4 units above the ground and drops onto it already turned over.
        params.position = GLVector3<double>(x, y, groundAt(x, y) + 4.0);
        params.orientation = GLQuaternion::fromUnitAxisAngle(c.rollAxis, c.rollDegrees);
        params.definitionId = 0;
        params.playerId = addPlayer();
        Tank& tank = *game.getWorld()->createTank(params);

        // 600 steps, time for the tank to fall and settle.
        run(3000);

        const GLVector3<double> at = tank.getPosition();
        // The ground is taken under the place where the tank ended, since it may have slid from
        // where it was dropped, and on the slope the height there differs.
        EXPECT_GT(at.z, groundAt(at.x, at.y) - 0.5) << "the hull sank into the ground";
        EXPECT_LT(at.z, groundAt(at.x, at.y) + 4.0);
        // The z of the turned up axis is the cosine of the tilt: -1 on the roof, 0 on the side.
        // Below 0.5 means tilted by more than 60 degrees, so a tank that rolled back onto its
        // tracks fails here.
        EXPECT_LT(tank.getOrientation().rotate(GLVector3<double>(0, 0, 1)).z, 0.5) << "it did not stay overturned";
    }
}
