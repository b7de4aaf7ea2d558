// The bodies and geometries the server builds from the physical nodes of the models.

#include "LogCapture.h"
#include "SimulationFixture.h"

#include "model/BonusBox.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/ServerPhysicsData.h"
#include "server/TaskSimulationServer.h"

#include <cmath>
#include <string>

namespace {

// The path is relative, so the tests must run from the directory that contains "tests". addBox()
// puts it before the name; addTankWith() takes the name as it is.
const std::string kModels = "tests/fixtures/server/physics/";

// The offset is measured from the body in the body's own frame, not in the world.
GLVector3<double> offsetOf(dGeomID geometry)
{
    const dReal* const offset = dGeomGetOffsetPosition(geometry);
    return GLVector3<double>(offset[0], offset[1], offset[2]);
}

// Unlike offsetOf(), this gives world coordinates.
GLVector3<double> positionOf(dBodyID body)
{
    const dReal* const position = dBodyGetPosition(body);
    return GLVector3<double>(position[0], position[1], position[2]);
}

// ODE keeps the body's data as an untyped pointer, so the cast holds only for bodies whose data
// the server set to a PhysicsBodyData. The pointer must not be null.
const PhysicsBodyData& recordOf(dBodyID body)
{
    return *static_cast<const PhysicsBodyData*>(dBodyGetData(body));
}

// Compares each component by itself with an absolute tolerance, so a failure shows which axis is
// off.
void expectVector(const GLVector3<double>& expected, const GLVector3<double>& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-9);
    EXPECT_NEAR(expected.y, actual.y, 1e-9);
    EXPECT_NEAR(expected.z, actual.z, 1e-9);
}

} // namespace

class PhysicsModelBodies : public SimulationFixture {
protected:
    // The threshold is lowered so that debug lines reach the LogCapture of a test. The default map
    // is loaded here because addBox() and addTankWith() need a world to enter.
    PhysicsModelBodies()
    {
        gLog.setThreshold(Log::kDebug);
        loadMap(TestMap());
    }
    // gLog is shared by the whole test program, so the lower threshold must not outlast the
    // fixture.
    ~PhysicsModelBodies() override { gLog.setThreshold(Log::kInfo); }

    // A bonus box of the model enters the world and gets its body.
    BonusBox& addBox(const std::string& model)
    {
        BonusBox* const box = new BonusBox();
        // Model, position and id are set before the box enters the world, because its body is
        // built from the model and its record carries the id.
        box->setModelName(kModels + model);
        box->setPosition(GLVector3<double>(100, 100, 50));
        box->setId(mNextId++);
        EXPECT_TRUE(box->init());
        EXPECT_TRUE(game.getWorld()->addEntity(box));
        return *box;
    }

    // A Hornet with another model enters the world and gets its bodies.
    Tank& addTankWith(const std::string& model)
    {
        Tank* const tank = new Tank(game);
        tank->setParams(0);
        // Set after setParams(0), so that the test's model stands whatever model the parameters
        // chose.
        tank->setModelName(model);
        tank->setPosition(GLVector3<double>(100, 100, 50));
        tank->setId(mNextId++);
        EXPECT_TRUE(tank->init());
        EXPECT_TRUE(game.getWorld()->addEntity(tank));
        return *tank;
    }

    static dMass massOf(dBodyID body)
    {
        dMass mass;
        dBodyGetMass(body, &mass);
        return mass;
    }

    // A bonus box weighs 250 in definition units.
    const double boxMass = 250.0 / 50000.0;

private:
    // Boxes and tanks draw from the same counter, so no two entities added by a test share an id.
    // Each test has a new fixture and starts at 100 again.
    int mNextId = 100;
};

TEST_F(PhysicsModelBodies, ABoxStandingOnTheOriginIsPlacedAboveTheBodysCentreOfMass)
{
    LogCapture log;
    BonusBox& box = addBox("box_node.xml");
    const ServerPhysicsData& physics = *box.getPhysicsData();
    ASSERT_EQ(1u, physics.bodies().size());
    const dBodyID body = physics.mainBody();
    const PhysicsBodyData& record = recordOf(body);
    EXPECT_EQ(box.getId(), record.entityId);
    EXPECT_EQ(0, record.track);
    ASSERT_EQ(1u, record.geometries.size());

    const dGeomID geometry = record.geometries[0];
    EXPECT_EQ(dBoxClass, dGeomGetClass(geometry));
    EXPECT_EQ(simulation().dynamicSpace(), dGeomGetSpace(geometry));
    // The shape stands on the model's origin, so its centre is half a unit up. The geometry keeps
    // that distance as its offset from the body.
    expectVector(GLVector3<double>(0, 0, 0.5), offsetOf(geometry));
    const dMass mass = massOf(body);
    EXPECT_NEAR(boxMass, mass.mass, 1e-12);
    // ODE wants a body's centre of mass at the body's own origin, so the mass is moved there
    // although the geometry stays 0.5 above.
    expectVector(GLVector3<double>(), GLVector3<double>(mass.c[0], mass.c[1], mass.c[2]));
    EXPECT_TRUE(log.has("Model for object hasn't its center of massequal to point of reference!"));
    EXPECT_TRUE(log.has("It is translated by ( 0, 0, 0.5 )"));
}

TEST_F(PhysicsModelBodies, ASphereAtTheOriginNeedsNoOffset)
{
    LogCapture log;
    BonusBox& box = addBox("sphere_node.xml");
    const PhysicsBodyData& record = recordOf(box.getPhysicsData()->mainBody());
    ASSERT_EQ(1u, record.geometries.size());
    EXPECT_EQ(dSphereClass, dGeomGetClass(record.geometries[0]));
    EXPECT_DOUBLE_EQ(0.5, dGeomSphereGetRadius(record.geometries[0]));
    // Stronger than comparing with a zero vector: no offset was set on the geometry at all.
    EXPECT_FALSE(dGeomIsOffset(record.geometries[0]));
    EXPECT_NEAR(boxMass, massOf(box.getPhysicsData()->mainBody()).mass, 1e-12);
    EXPECT_FALSE(log.has("It is translated by"));
}

TEST_F(PhysicsModelBodies, AGroupSharesTheMassByVolume)
{
    LogCapture log;
    BonusBox& box = addBox("two_boxes.xml");
    const dBodyID body = box.getPhysicsData()->mainBody();
    const PhysicsBodyData& record = recordOf(body);
    ASSERT_EQ(2u, record.geometries.size());
    expectVector(GLVector3<double>(0, 0.5, 0.5), offsetOf(record.geometries[0]));
    expectVector(GLVector3<double>(0, -0.5, 0.5), offsetOf(record.geometries[1]));
    dVector3 sides;
    dGeomBoxGetLengths(record.geometries[1], sides);
    // Each box is 1 wide in y and centred at +0.5 or -0.5, so the two touch at y = 0 without
    // overlapping.
    EXPECT_DOUBLE_EQ(2.0, sides[0]);
    EXPECT_DOUBLE_EQ(1.0, sides[1]);

    const dMass mass = massOf(body);
    // The 0.005 is the mass of the whole group. It is divided among the shapes, not given to each
    // of them.
    EXPECT_NEAR(boxMass, mass.mass, 1e-12);
    // Halves of equal mass at y = +-0.5 put the centre of mass on the origin's vertical.
    expectVector(GLVector3<double>(), GLVector3<double>(mass.c[0], mass.c[1], mass.c[2]));
    EXPECT_TRUE(log.has("Model for object hasn't its center of mass equal to point of reference!"));
    EXPECT_TRUE(log.has("It is translated by ( 0, 0, 0.5 )"));
}

TEST_F(PhysicsModelBodies, ACentreOfMassOffByLessThanTheToleranceIsMovedQuietly)
{
    LogCapture log;
    BonusBox& box = addBox("nearly_centred.xml");
    const dMass mass = massOf(box.getPhysicsData()->mainBody());
    // Compared exactly, not nearly: even a small deviation is taken out in full, and only the log
    // line is left out.
    EXPECT_EQ(0.0, mass.c[2]);
    EXPECT_FALSE(log.has("It is translated by"));
}

TEST_F(PhysicsModelBodies, OnlyTheFirstOfTwoNodesWithOneNameCounts)
{
    BonusBox& box = addBox("same_names.xml");
    const PhysicsBodyData& record = recordOf(box.getPhysicsData()->mainBody());
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(record.geometries.empty());
    for (const dGeomID geometry : record.geometries)
        EXPECT_EQ(dSphereClass, dGeomGetClass(geometry)) << "the second node's box is not used";
}

TEST_F(PhysicsModelBodies, ATankIsAChassisWithTwoTracksHeldAtItsWheels)
{
    Tank& tank = addTankWith("tank_hornet.xml");
    const TankPhysicsData& physics = static_cast<const TankPhysicsData&>(*tank.getPhysicsData());
    // The order is fixed: chassis, right track, left track.
    ASSERT_EQ(3u, physics.bodies().size());
    EXPECT_EQ(physics.mainBody(), physics.bodies()[0]);
    EXPECT_EQ(physics.rightTrack(), physics.bodies()[1]);
    EXPECT_EQ(physics.leftTrack(), physics.bodies()[2]);

    const PhysicsBodyData& chassis = recordOf(physics.mainBody());
    EXPECT_EQ(tank.getId(), chassis.entityId);
    EXPECT_EQ(0, chassis.track);
    EXPECT_EQ(2u, chassis.geometries.size()) << "hull and turret";
    // The Hornet weighs 30000 against a basic weight of 50000; each track half of that.
    EXPECT_NEAR(0.6, massOf(physics.mainBody()).mass, 1e-12);

    struct Side {
        dBodyID body;
        double y;
    };
    // The sides are added to the tank's y of 100, so the left track is expected at 101.9 and the
    // right one at 98.1.
    for (const Side& side : {Side{physics.leftTrack(), 1.9}, Side{physics.rightTrack(), -1.9}}) {
        const PhysicsBodyData& track = recordOf(side.body);
        EXPECT_EQ(tank.getId(), track.entityId);
        EXPECT_EQ(1, track.track);
        EXPECT_NEAR(0.3, massOf(side.body).mass, 1e-12);
        // Halfway between the wheels at x = +-2.5, 0.4 above the model's origin (the hull's
        // centre of mass lies below the axles).
        expectVector(GLVector3<double>(100, 100 + side.y, 50 + 0.4), positionOf(side.body));
        ASSERT_EQ(1u, track.geometries.size());
        dReal radius = 0;
        dReal length = 0;
        dGeomCapsuleGetParams(track.geometries[0], &radius, &length);
        EXPECT_DOUBLE_EQ(1.0, radius);
        // ODE's capsule length leaves out the round ends. The wheels are 5 apart, so the straight
        // part is 6.5, and with a radius of 1 at both ends the track measures 8.5.
        EXPECT_DOUBLE_EQ(1.3 * 5.0, length);
        EXPECT_EQ(dBodyGetAutoDisableFlag(physics.mainBody()), dBodyGetAutoDisableFlag(side.body))
            << "a track rests with its hull";
    }

    // One joint for each wheel, two on either side.
    ASSERT_EQ(4u, physics.joints().size());
    for (const dJointID joint : physics.joints()) {
        EXPECT_EQ(dJointTypeHinge2, dJointGetType(joint));
        // Equal stops at 0 lock the first axis of a hinge-2 joint, the steering axis, so a wheel
        // cannot turn sideways against the hull.
        EXPECT_EQ(0.0, dJointGetHinge2Param(joint, dParamLoStop));
        EXPECT_EQ(0.0, dJointGetHinge2Param(joint, dParamHiStop));
    }
    // Index 1 is the second body attached to the joint, here the track. The right side's joints
    // come first and the left side's last.
    EXPECT_EQ(physics.rightTrack(), dJointGetBody(physics.joints()[0], 1));
    EXPECT_EQ(physics.leftTrack(), dJointGetBody(physics.joints()[3], 1));
}

TEST_F(PhysicsModelBodies, LeavingTheWorldTakesTheBodiesAlong)
{
    Tank& tank = addTankWith("tank_hornet.xml");
    BonusBox& box = addBox("box_node.xml");
    // Counted after both entities have entered, so the difference below is theirs alone.
    const int geometriesBefore = dSpaceGetNumGeoms(simulation().dynamicSpace());
    ASSERT_EQ(1u, simulation().bonusBoxIds().size());

    game.getWorld()->deleteObject(tank.getId());
    game.getWorld()->deleteBonusBox(box.getId(), true);
    // Five geometries go: hull, turret and two tracks of the tank, and the one of the box.
    EXPECT_EQ(geometriesBefore - 5, dSpaceGetNumGeoms(simulation().dynamicSpace()));
    EXPECT_TRUE(simulation().bonusBoxIds().empty());
}

TEST_F(PhysicsModelBodies, AStaticObjectsShapeTurnsWithIt)
{
    TestMap map;
    map.staticObjects = "<entity x=\"50\" y=\"60\" z=\"10\" rot_x=\"0\" rot_y=\"0\" rot_z=\"1\" angle=\"90\""
                        " model_name=\"" + kModels + "offset_box.xml\" />";
    // The fixture has already loaded the default map; this second load brings in the static
    // object.
    loadMap(map);
    // The static world is asked for what lies around the place, as the simulation asks it.
    const dGeomID probe = dCreateSphere(nullptr, 5.0);
    // The probe is centred where the box should be, so its radius of 5 is sure to reach it.
    dGeomSetPosition(probe, 50, 63, 12);
    dGeomID box = nullptr;
    // dSpaceCollide2() takes spaces as well as geometries, hence the cast. The callback may get a
    // pair in either order, so both are looked at, and the box is handed out through the data
    // pointer.
    dSpaceCollide2(probe, reinterpret_cast<dGeomID>(simulation().staticSpace()), &box,
                   [](void* found, dGeomID first, dGeomID second) {
                       for (const dGeomID geometry : {first, second}) {
                           if (dGeomGetClass(geometry) == dBoxClass)
                               *static_cast<dGeomID*>(found) = geometry;
                       }
                   });
    // The probe was created outside any space, so no space would destroy it.
    dGeomDestroy(probe);
    ASSERT_NE(nullptr, box);
    // A geometry without a body is static: it collides but never moves.
    EXPECT_EQ(nullptr, dGeomGetBody(box));
    // The shape lies 3 ahead of the object and 2 up (half its height); the object faces +y.
    const dReal* const position = dGeomGetPosition(box);
    // From the object at (50, 60, 10), 3 along +y gives y = 63 and 2 up gives z = 12.
    expectVector(GLVector3<double>(50, 63, 12), GLVector3<double>(position[0], position[1], position[2]));
    // Turned a quarter by the model and a quarter by the map: its x axis points along -x.
    const dReal* const rotation = dGeomGetRotation(box);
    // ODE stores rotations row by row, so element 0 is the x part of the shape's x axis: the
    // cosine of 90 + 90 degrees, -1.
    EXPECT_NEAR(-1.0, rotation[0], 1e-9);
}

TEST_F(PhysicsModelBodies, BrokenPhysicalModelsEndTheServer)
{
    struct Case {
        const char* model;
        bool tank;
        const char* message;
    };
    // The model without a rigid node appears twice because boxes and tanks must both refuse it.
    // The messages are used as regular expressions, so special characters in them need escaping.
    const Case cases[] = {
        {"no_rigid_node.xml", false, "FATAL: Cannot load model node 'rigid_geom'"},
        {"empty_rigid_node.xml", false, "ERROR in model! No physical representation found"},
        {"no_rigid_node.xml", true, "FATAL: Cannot load model node 'rigid_geom'"},
        {"no_wheels.xml", true, "Unable to locate node wheel_front_right.*WHEEL NODE NOT FOUND IN PHYSICAL MODEL"},
        {"box_wheels.xml", true, "Cannog get track radius from box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The block runs in a child process, so neither the exit nor the changed echo touches this
        // one. The echo is needed because EXPECT_EXIT matches against the standard error output.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                if (c.tank)
                    addTankWith(kModels + c.model);
                else
                    addBox(c.model);
            },
            ::testing::ExitedWithCode(1), std::string(c.message) + ".*die :-\\(");
    }
}
