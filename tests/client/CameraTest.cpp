/*
 * Checks the cameras' mouse look, pitch limits, takeover of a view, clearance over terrain and
 * chase pose without a running game. The fixture installs a TestContext through setCameraContext,
 * and the cameras get their terrain, active camera and aim from the fields a test sets there
 * beforehand. Observer is driven by pointer offsets and ticks, while Tracer is asked for a pose
 * directly. The context and the invert_mouse setting are global, so both are put back after each
 * test.
 */
#include "client/render/Camera.h"
#include "foundation/Settings.h"
#include "model/Player.h"
#include "model/TerrainBase.h"
#include "model/WorldEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A heightmap of 65 x 65 samples, 4 units apart, flat at 0 but for a plateau of height 100
// for x from 100 on.
class PlateauTerrain : public TerrainBase {
public:
    PlateauTerrain()
    {
        allocateHeights(65, 65);
        setScale(256.0, 256.0, 255.0);
        // 65 samples over 256 units leave 64 gaps of 4, so column 25 is the first at 100 (25 * 4 =
        // 100) and column 24, at 96, is still 0.
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 65; ++x)
                mSamples[y * 65 + x] = x * getSpacingX() >= 100.0 ? 100 : 0;
    }
};

// Something to follow.
class Marker : public WorldEntity {
public:
    Marker() : WorldEntity(kEntityTank) {}
    void packNewObject(NETGameState&) override {}
};

// Holds plain pointers to objects on a test's stack and owns none of them. Null, the default,
// stands for no terrain and no active camera.
class TestContext : public CameraContext {
public:
    const TerrainBase* getTerrain() override { return terrain; }
    Camera* getActiveCamera() override { return active; }
    bool getAimDirection(GLVector3<double>& direction) override
    {
        direction = aim;
        return true;
    }

    const TerrainBase* terrain = nullptr;
    Camera* active = nullptr;
    GLVector3<double> aim{1, 0, 0};
};

class Cameras : public ::testing::Test {
protected:
    void SetUp() override { setCameraContext(&context); }
    void TearDown() override
    {
        setCameraContext(nullptr);
        // The settings outlive the test, and the pitch test ends with inversion on, which would
        // turn the mouse round for whatever runs next.
        gSettings.set("invert_mouse", "false");
    }

    TestContext context;
};

} // namespace

TEST_F(Cameras, MouseLookTurnsByTheOffsetFromTheCentre)
{
    struct Case {
        const char* invert;
        int dx;
        int dy;
        double yaw;
        double pitch;
    };
    // The plain factor is 0.02 degrees per unit of offset: 10 down gives 0.2, 10 right gives -0.2,
    // and 25 left gives 0.5. Inverted, the pitch factor is -0.04, so 10 gives -0.4.
    const Case cases[] = {
        {"false", 0, 10, 0.0, 0.2},   // down looks further down
        {"true", 0, 10, 0.0, -0.4},   // inverted: the other way, twice as fast
        {"false", 10, 0, -0.2, 0.0},  // right turns clockwise
        {"false", -25, -5, 0.5, -0.1},
    };
    for (const Case& c : cases) {
        gSettings.set("invert_mouse", c.invert);
        // A new observer for each case, because turns add up and the expected angles are totals
        // from zero.
        Observer observer;
        observer.turnByPointerOffset(c.dx, c.dy);
        EXPECT_NEAR(observer.getYaw(), c.yaw, 1e-12) << c.invert << " " << c.dx << " " << c.dy;
        EXPECT_NEAR(observer.getPitch(), c.pitch, 1e-12) << c.invert << " " << c.dx << " " << c.dy;
    }
}

TEST_F(Cameras, PitchStaysWithinItsLimits)
{
    for (const char* invert : {"false", "true"}) {
        gSettings.set("invert_mouse", invert);
        Observer observer;
        observer.turnByPointerOffset(0, 100000);
        EXPECT_DOUBLE_EQ(std::fabs(observer.getPitch()), 89.0) << invert;
        observer.turnByPointerOffset(0, -200000);
        EXPECT_DOUBLE_EQ(std::fabs(observer.getPitch()), 89.0) << invert;
        // One small step back must leave the limit at once. Plain, the pitch stands at -89 here
        // and goes to -88.98; inverted, it stands at 89 and goes to 88.96. The sign depends on the
        // setting, hence the absolute values.
        observer.turnByPointerOffset(0, 1);
        EXPECT_LT(std::fabs(observer.getPitch()), 89.0) << invert;
    }
}

TEST_F(Cameras, ObserverTakesOverTheActiveCamerasViewOnce)
{
    Camera tracer;
    // From (10, 20, 30) towards (10, 30, 30) the view runs level along +y, which is the yaw of 90
    // and pitch of 0 expected below.
    tracer.setPose(GLVector3<double>(10, 20, 30), GLVector3<double>(10, 30, 30), GLVector3<double>(0, 0, 1));
    context.active = &tracer;
    Observer observer;
    observer.activate();
    EXPECT_TRUE(observer.isActive());
    EXPECT_NEAR(observer.getYaw(), 90.0, 1e-9);
    EXPECT_NEAR(observer.getPitch(), 0.0, 1e-9);
    EXPECT_EQ(observer.getEye(), GLVector3<double>(10, 20, 30));

    observer.setAngles(10.0, 5.0);
    observer.setSpeed(3.0);
    // The context still names the tracer as active, so copying its view a second time would put
    // the yaw back to 90.
    observer.activate();
    EXPECT_DOUBLE_EQ(observer.getYaw(), 10.0) << "activating again changes nothing";
    EXPECT_DOUBLE_EQ(observer.getSpeed(), 3.0);
}

TEST_F(Cameras, ObserverFlyingIntoAHillIsLiftedAboveIt)
{
    PlateauTerrain terrain;
    context.terrain = &terrain;
    Observer observer;
    observer.activate();
    observer.setAngles(0.0, 0.0); // along +x, level
    observer.setSpeed(4.0);
    for (int step = 0; step < 40; ++step) {
        observer.tick();
        const GLVector3<double>& eye = observer.getEye();
        // The ground is looked up at a point clamped to the map, so the height is defined even for
        // an eye beyond its edge.
        const double ground = terrain.getHeight(std::clamp(eye.x, 0.0, 256.0), std::clamp(eye.y, 0.0, 256.0));
        ASSERT_GE(eye.z, ground + 2.0 - 1e-9) << "step " << step;
    }
    // The plateau's 100 plus the clearance of 2 that the loop demands at each step.
    EXPECT_GE(observer.getEye().z, 102.0 - 1e-9) << "it ends on the plateau";
    EXPECT_LE(observer.getEye().x, 256.0) << "kept on the map";
}

TEST_F(Cameras, TracerStaysAboveTheGroundBehindTheTank)
{
    PlateauTerrain terrain;
    context.terrain = &terrain;
    // The first case rests on this: its eye at x 120 must be over the plateau.
    ASSERT_NEAR(terrain.getHeight(120.0, 128.0), 100.0, 1e-3);
    struct Case {
        GLVector3<double> tank;
        GLVector3<double> eye;
    };
    // Aiming along +x the eye sits 80 behind and 20 above the tank, never closer than 5 to
    // the ground and never off the map.
    const Case cases[] = {
        {{200, 128, 0}, {120, 128, 105}},   // the plateau lies behind
        {{160, 128, 0}, {80, 128, 20}},     // flat ground behind
        {{220, 128, 150}, {140, 128, 170}}, // high enough already
        {{60, 128, 0}, {0, 128, 20}},       // kept on the map
    };
    // A tank at x 200 puts the eye at 120, where 0 + 20 would be inside the plateau, so it rises
    // to 100 + 5 = 105. From 220 the eye at 140 is already at 150 + 20 = 170 and stays. From 60 it
    // would be at -20 and is held at 0.
    for (const Case& c : cases) {
        Marker tank;
        tank.setPosition(c.tank);
        Tracer tracer;
        GLVector3<double> eye;
        GLVector3<double> target;
        EXPECT_FALSE(tracer.computePose(eye, target)) << "nothing to follow yet";
        tracer.follow(&tank);
        ASSERT_TRUE(tracer.computePose(eye, target));
        EXPECT_NEAR(eye.x, c.eye.x, 1e-3) << c.tank.x;
        EXPECT_NEAR(eye.y, c.eye.y, 1e-3) << c.tank.x;
        EXPECT_NEAR(eye.z, c.eye.z, 1e-3) << c.tank.x;
        // Without mouse targeting it looks at a point 300 ahead and 30 below the tank.
        EXPECT_NEAR(target.x, c.tank.x + 300.0, 1e-9);
        EXPECT_NEAR(target.z, c.tank.z - 30.0, 1e-9);
        // The tracer keeps a pointer to the tank, which dies at the end of this round, so it has
        // to let go when told of the removal.
        tracer.onEntityRemoved(&tank);
        EXPECT_EQ(tracer.getTarget(), nullptr);
    }
}
