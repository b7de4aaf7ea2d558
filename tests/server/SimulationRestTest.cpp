// Tanks that nobody drives come to rest and stay still, so that they cost nothing on the wire;
// driving, pushing or hitting them wakes them.

#include "SimulationFixture.h"

#include "model/HistoryPoint.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/ServerPhysicsData.h"
#include "server/TaskSimulationServer.h"

#include <cmath>
#include <memory>

namespace {

bool isAwake(const WorldEntity& entity)
{
    const ServerPhysicsData& data = *entity.getPhysicsData();
    for (const dBodyID body : data.bodies()) {
        if (dBodyIsEnabled(body))
            return true;
    }
    return false;
}

} // namespace

class SimulationRest : public SimulationFixture {
protected:
    // How many of the sends over the span would carry a point of the entity: the server sends
    // every 10 ms a point that differs from the one it sent before.
    int pointsSent(const WorldEntity& entity, int milliseconds)
    {
        std::unique_ptr<HistoryPoint> sent = entity.getCurrentHistoryPoint()->clone();
        int points = 0;
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10) {
            run(10);
            const HistoryPoint& now = *entity.getCurrentHistoryPoint();
            if (!now.equals(*sent)) {
                ++points;
                sent = now.clone();
            }
        }
        return points;
    }
};

TEST_F(SimulationRest, AParkedTankSettlesAndThenSendsNoPoints)
{
    struct Case {
        const char* where;
        TestMap map;
        double x;
        double y;
        double heading;
    };
    const Case cases[] = {
        {"flat ground", flatMap(), 128, 128, 30},
        {"facing up a slope of 20 degrees", slopeMap(20.0), 300, 128, 0},
        {"across a slope of 20 degrees", slopeMap(20.0), 300, 384, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        loadMap(c.map);
        Tank& tank = addTank(addPlayer(), c.x, c.y, c.heading, 3.0);
        // Dropped, then left alone: it comes to rest within a few seconds of game time.
        run(4000);
        EXPECT_FALSE(isAwake(tank));
        const GLVector3<double> parked = tank.getPosition();
        EXPECT_EQ(0, pointsSent(tank, 10000));
        EXPECT_EQ(parked, tank.getPosition());
        const TankPhysicsData& physics = static_cast<const TankPhysicsData&>(*tank.getPhysicsData());
        EXPECT_EQ(1, static_cast<const PhysicsBodyData*>(dBodyGetData(physics.leftTrack()))->onGround)
            << "a resting tank still stands on the ground";
    }
}

TEST_F(SimulationRest, DrivingPushingOrHittingAParkedTankWakesIt)
{
    loadMap(flatMap());
    Tank& parked = addTank(addPlayer("parked"), 128, 128, 90, 2.5);
    Tank& pusher = addTank(addPlayer("pusher"), 100, 128, 0, 2.5);
    Tank& shooter = addTank(addPlayer("shooter"), 128, 40, 90, 2.5);
    run(4000);
    ASSERT_FALSE(isAwake(parked));
    ASSERT_FALSE(isAwake(pusher));

    // Driven: it moves at once, and rests again once it has stopped.
    pusher.setControl(kControlForward, true);
    run(5);
    EXPECT_TRUE(isAwake(pusher));
    // Into the parked tank's side, and on.
    run(1500);
    pusher.setControl(kControlForward, false);
    EXPECT_GT(parked.getPosition().x, 128.0 + 1.0) << "pushed aside";
    run(6000);
    EXPECT_FALSE(isAwake(pusher));
    EXPECT_FALSE(isAwake(parked));

    // Hit by a machine-gun bullet, which carries no blast to push with.
    shooter.selectWeapon(3);
    run(2000);
    ASSERT_TRUE(shooter.aimAt(parked.getPosition()));
    const int hitPoints = parked.getHitPoints();
    shooter.setControl(kControlFire, true);
    for (int waited = 0; waited < 1000 && parked.getHitPoints() == hitPoints; waited += 5)
        run(5);
    shooter.setControl(kControlFire, false);
    ASSERT_LT(parked.getHitPoints(), hitPoints);
    EXPECT_TRUE(isAwake(parked));
}
