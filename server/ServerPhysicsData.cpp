/*
 * Turns an entity's model into ODE bodies, geometries and joints. Each build looks the entity up,
 * walks its model into an MDescBuilder and creates shapes from the descriptors at or under the
 * rigid node. Moving entities get a body in the dynamic space with a PhysicsBodyData record;
 * landscape objects get bare geometries in the static space. A tank's chassis must exist before
 * its tracks, because the wheel joints attach to mMainBody. An unknown entity returns false before
 * anything is created in ODE, while a model that cannot be used ends in dieWithError.
 */
#include "server/ServerPhysicsData.h"

#include "foundation/Log.h"
#include "model/Game.h"
#include "model/HierarchyNode.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/ModelInstance.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/MDescBuilder.h"
#include "server/ODEGeomCreator.h"
#include "server/TaskSimulationServer.h"

#include <cmath>

namespace {

const char* const kRigidNode = "rigid_geom";
// Serves both for lengths, per axis, and for the w of a quaternion, which has no unit.
const double kTolerance = 0.0001;

bool isNearZero(const GLVector3<double>& vector)
{
    return std::fabs(vector.x) < kTolerance && std::fabs(vector.y) < kTolerance && std::fabs(vector.z) < kTolerance;
}

// ODE keeps the scalar part first, so no rotation comes out as 1, 0, 0, 0.
void toOde(const GLQuaternion& orientation, dQuaternion result)
{
    result[0] = orientation.w;
    result[1] = orientation.v.x;
    result[2] = orientation.v.y;
    result[3] = orientation.v.z;
}

// Joint anchors and axes are given in world coordinates and stored relative to the bodies, so a
// body has to be placed before joinWheel uses it.
void placeBody(dBodyID body, const GLVector3<double>& position, const GLQuaternion& orientation)
{
    dQuaternion quaternion;
    toOde(orientation, quaternion);
    dBodySetPosition(body, position.x, position.y, position.z);
    dBodySetQuaternion(body, quaternion);
}

// An entity without a model or root adds nothing to the descriptors; the search for the rigid node
// then decides what that means.
void describeModel(const CommonEntity& entity, MDescBuilder& descriptors)
{
    const ModelInstance* const model = entity.getModelInstance();
    if (model && model->getRoot())
        model->getRoot()->accept(descriptors);
}

// ODE requires a body's centre of mass at the body's origin, to the last bit; the model's
// origin is the body's point of reference, so the mass is moved there, the shapes are not.
void moveCentreOfMassToOrigin(dMass& mass, const char* message)
{
    const GLVector3<double> centre(mass.c[0], mass.c[1], mass.c[2]);
    // The tolerance decides only whether the shift is logged. The translation below happens even
    // for a tiny offset, because ODE wants exactly zero.
    if (!isNearZero(centre)) {
        gLog.debug() << message << std::endl;
        gLog.debug() << "It is translated by ( " << centre.x << ", " << centre.y << ", " << centre.z << " )"
                     << std::endl;
    }
    dMassTranslate(&mass, -centre.x, -centre.y, -centre.z);
}

// Whatever this returns has a geometry, so callers may use the pointer unchecked.
NodeDescriptor physicalDescriptor(const MDescBuilder& descriptors, int index)
{
    NodeDescriptor descriptor;
    if (!descriptors.getDescriptor(index, descriptor))
        dieWithError("ERROR in physical model! Node descriptor initialisation failed!");
    if (!descriptor.geometry)
        dieWithError("ERROR in model! No physical representation found");
    return descriptor;
}

// The node's shape of density 1 in the space, with its mass; fatal when it has none.
dGeomID createShape(const NodeDescriptor& descriptor, dSpaceID space, dMass& mass)
{
    // The visitor creates the geometry directly in the given space, already scaled, and keeps the
    // mass that belongs to it.
    ODEGeomCreator creator(space, descriptor.objectScale);
    descriptor.geometry->accept(creator);
    if (!creator.geometry())
        dieWithError("ERROR in model! No physical representation found");
    mass = creator.mass();
    return creator.geometry();
}

// Attaches a shape to the body at the node's place in the model; its mass is turned and moved
// the same way.
dGeomID attachPlacedShape(const NodeDescriptor& descriptor, dBodyID body, dSpaceID space, dMass& mass)
{
    const dGeomID geometry = createShape(descriptor, space, mass);
    // ODE accepts an offset only for a geometry that already has a body, so this comes before the
    // two offset calls.
    dGeomSetBody(geometry, body);
    dQuaternion rotation;
    toOde(descriptor.objectOrientation, rotation);
    dGeomSetOffsetQuaternion(geometry, rotation);
    const GLVector3<double>& offset = descriptor.objectPosition;
    dGeomSetOffsetPosition(geometry, offset.x, offset.y, offset.z);

    // The turn must precede the shift, since dMassRotate turns about the body's origin. With an
    // offset of (2, 0, 0) and a quarter turn about z, a centred mass ends at (2, 0, 0) like its
    // shape; in the other order it would swing to (0, 2, 0).
    dMatrix3 turn;
    dQtoR(rotation, turn);
    dMassRotate(&mass, turn);
    dMassTranslate(&mass, offset.x, offset.y, offset.z);
    return geometry;
}

// For bodies that cannot exist without the node. Landscape objects do their own search, because
// there it may be absent.
int requireRigidNode(const MDescBuilder& descriptors)
{
    const int index = descriptors.findNode(kRigidNode);
    if (index < 0)
        dieWithError("FATAL: Cannot load model node 'rigid_geom'");
    return index;
}

// The radius of a wheel, which must be a sphere.
class TrackRadiusGetter : public gobj::Visitor {
public:
    void visitBox(gobj::Box*) override { dieWithError("Cannog get track radius from box"); }
    void visitSphere(gobj::Sphere* sphere) override { mRadius = sphere->getRadius(); }
    void visitTriMesh(gobj::TriMesh*) override {}

    double radius() const { return mRadius; }

private:
    double mRadius = 0.0;
};

// A wheel node measured with the tank's pose already applied, so that the joint calls can take its
// position and axes as they are.
struct Wheel {
    double radius = 0.0;
    GLVector3<double> position;
    // The first hinge axis (the wheel node's z) and the second (its y), in the world frame.
    GLVector3<double> steeringAxis;
    GLVector3<double> rollingAxis;
};

Wheel locateWheel(const MDescBuilder& descriptors, const char* name, const GLVector3<double>& tankPosition,
                  const GLQuaternion& tankOrientation)
{
    const int index = descriptors.findNode(name);
    if (index < 0) {
        gLog.error() << "Unable to locate node " << name << std::endl;
        dieWithError("WHEEL NODE NOT FOUND IN PHYSICAL MODEL");
    }
    NodeDescriptor descriptor;
    if (!descriptors.getDescriptor(index, descriptor))
        dieWithError("Cannot get node descriptor for wheel");
    if (!descriptor.geometry)
        dieWithError("ERROR in model! No physical representation of wheel found");
    TrackRadiusGetter radius;
    descriptor.geometry->accept(radius);

    Wheel wheel;
    // Only the x scale counts, as a sphere has one radius: 0.5 at scale 2 gives 1.0.
    wheel.radius = radius.radius() * descriptor.objectScale.x;
    // The node's position is relative to the tank, so it is turned first and then moved. For a
    // tank at (10, 0, 0) turned a quarter about z, a wheel at (2, 1, 0) turns to (-1, 2, 0) and
    // lands at (9, 2, 0).
    wheel.position = tankPosition + tankOrientation.rotate(descriptor.nodePosition);
    wheel.steeringAxis = tankOrientation.rotate(descriptor.nodeAxes[2]);
    wheel.rollingAxis = tankOrientation.rotate(descriptor.nodeAxes[1]);
    return wheel;
}

// A hinge-2 joint whose first axis is locked: the tracks never steer, the drive turns the tank
// by their different speeds.
dJointID joinWheel(dWorldID world, dBodyID chassis, dBodyID track, const Wheel& wheel)
{
    const dJointID joint = dJointCreateHinge2(world, nullptr);
    // Attaching comes first because ODE converts the anchor and axes into the frames of the
    // attached bodies. The chassis is the first body and so carries the steering axis; the track
    // carries the rolling one.
    dJointAttach(joint, chassis, track);
    dJointSetHinge2Anchor(joint, wheel.position.x, wheel.position.y, wheel.position.z);
    const dReal steering[3] = {wheel.steeringAxis.x, wheel.steeringAxis.y, wheel.steeringAxis.z};
    const dReal rolling[3] = {wheel.rollingAxis.x, wheel.rollingAxis.y, wheel.rollingAxis.z};
    dJointSetHinge2Axes(joint, steering, rolling);
    // Both stops at zero hold the steering angle at the pose the bodies have now.
    dJointSetHinge2Param(joint, dParamLoStop, 0.0);
    dJointSetHinge2Param(joint, dParamHiStop, 0.0);
    return joint;
}

} // namespace

ServerPhysicsData::~ServerPhysicsData() = default;

bool ServerPhysicsData::build(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
                              TaskSimulationServer& simulation)
{
    const WorldEntity* const entity = simulation.game().getWorld()->getEntity(entityId);
    if (!entity)
        return false;
    MDescBuilder descriptors;
    describeModel(*entity, descriptors);
    // Masses are expressed in basic tanks: a mass of 500 against a basic weight of 2000 gives
    // 0.25. The cast keeps the division in floating point.
    const double totalMass = entity->getMass() / static_cast<double>(simulation.basicTankWeight());
    buildMainBody(entityId, position, orientation, descriptors, totalMass, simulation,
                  "Model for object hasn't its center of mass equal to point of reference!",
                  "Model for object hasn't its center of massequal to point of reference!");
    return true;
}

void ServerPhysicsData::buildMainBody(int entityId, const GLVector3<double>& position,
                                      const GLQuaternion& orientation, const MDescBuilder& descriptors,
                                      double totalMass, TaskSimulationServer& simulation,
                                      const char* groupOffsetMessage, const char* nodeOffsetMessage)
{
    const dBodyID body = dBodyCreate(simulation.world());
    // Nothing is listed before this body, which keeps the main body at the front of mBodies.
    mBodies.push_back(body);
    mMainBody = body;
    placeBody(body, position, orientation);
    // ODE stores only the pointer and does not free it with the body.
    PhysicsBodyData* const record = new PhysicsBodyData;
    record->entityId = entityId;
    dBodySetData(body, record);

    const int rigid = requireRigidNode(descriptors);
    const dSpaceID space = simulation.dynamicSpace();
    dMass mass;
    if (!descriptors.isGroup(rigid)) {
        const NodeDescriptor descriptor = physicalDescriptor(descriptors, rigid);
        // A w within 0.0001 of 1 means a turn of less than about 1.6 degrees, which is dropped
        // along with the tiny offset. A w of -1 is also no turn, but takes the general path below
        // with the same result.
        const bool atOrigin =
            isNearZero(descriptor.objectPosition) && std::fabs(descriptor.objectOrientation.w - 1.0) < kTolerance;
        dGeomID geometry = nullptr;
        if (atOrigin) {
            geometry = createShape(descriptor, space, mass);
            dGeomSetBody(geometry, body);
        } else {
            geometry = attachPlacedShape(descriptor, body, space, mass);
        }
        moveCentreOfMassToOrigin(mass, nodeOffsetMessage);
        // Scales mass and inertia together, so the density of 1 fixes only the distribution. A 2
        // by 2 by 2 box starts at 8 and is scaled by 1/32 to reach 0.25.
        dMassAdjust(&mass, totalMass);
        record->geometries.push_back(geometry);
    } else {
        const std::vector<int> leaves = descriptors.groupLeaves(rigid);
        if (leaves.empty())
            dieWithError("ERROR in model! No physical representation found");
        // dMassAdd accumulates, so the sum has to start from zero.
        dMassSetZero(&mass);
        for (const int leaf : leaves) {
            dMass leafMass;
            record->geometries.push_back(attachPlacedShape(physicalDescriptor(descriptors, leaf), body, space, leafMass));
            // Leaves count by volume, since all have density 1: volumes 6 and 2 with a total of
            // 0.5 end up contributing 0.375 and 0.125. Centring and scaling therefore wait until
            // the whole sum is known.
            dMassAdd(&mass, &leafMass);
        }
        moveCentreOfMassToOrigin(mass, groupOffsetMessage);
        dMassAdjust(&mass, totalMass);
    }
    dBodySetMass(body, &mass);
}

bool TankPhysicsData::build(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
                            TaskSimulationServer& simulation)
{
    WorldEntity* const entity = simulation.game().getWorld()->getEntity(entityId);
    if (!entity)
        return false;
    // The static_cast below checks nothing at run time; this test is what makes it valid.
    if (entity->getTypeCode() != kEntityTank)
        dieWithError("Fatal error! Virtual method call failed?");
    const Tank& tank = static_cast<const Tank&>(*entity);
    driveSpeed = 0.0;
    leftTrackSpeed = 0.0;
    rightTrackSpeed = 0.0;

    MDescBuilder descriptors;
    describeModel(tank, descriptors);
    const double totalMass = tank.getWeight() / static_cast<double>(simulation.basicTankWeight());
    const char* const offsetMessage = "Model for object hasn't its center of massequal to point of reference!";
    // Sets mMainBody, to which both buildTrack calls join their wheels.
    buildMainBody(entityId, position, orientation, descriptors, totalMass, simulation, offsetMessage, offsetMessage);

    // Each track weighs half the chassis, so the whole tank weighs twice its chassis.
    mRightTrack = buildTrack("wheel_front_right", "wheel_back_right", totalMass * 0.5, entityId, descriptors,
                             position, orientation, simulation, mRightFront, mRightBack);
    // Built after the right side, so bodies() runs chassis, right track, left track, and joints()
    // runs right front, right back, left front, left back.
    mLeftTrack = buildTrack("wheel_front_left", "wheel_back_left", totalMass * 0.5, entityId, descriptors, position,
                            orientation, simulation, mLeftFront, mLeftBack);
    return true;
}

dBodyID TankPhysicsData::buildTrack(const char* frontWheel, const char* backWheel, double trackMass, int entityId,
                                    const MDescBuilder& descriptors, const GLVector3<double>& position,
                                    const GLQuaternion& orientation, TaskSimulationServer& simulation,
                                    dJointID& frontJoint, dJointID& backJoint)
{
    // The track rests and wakes with its hull, by the world's rules for resting bodies.
    const dBodyID track = dBodyCreate(simulation.world());
    const Wheel front = locateWheel(descriptors, frontWheel, position, orientation);
    const Wheel back = locateWheel(descriptors, backWheel, position, orientation);
    // The track's origin lies midway between its wheels, and it takes the hull's orientation, so
    // the capsule needs only a fixed offset turn.
    placeBody(track, (front.position + back.position) * 0.5, orientation);

    dMass mass;
    // The inertia is that of a sphere of the front wheel's radius, not of the capsule. It is equal
    // about all axes, so the turn of the capsule does not concern it; dMassAdjust then replaces
    // the weight that density 1 gave.
    dMassSetSphere(&mass, 1.0, front.radius);
    dMassAdjust(&mass, trackMass);
    dBodySetMass(track, &mass);

    // A capsule lies along its own z axis; turned about y it lies along the hull's x axis.
    const double length = 1.3 * (front.position - back.position).length();
    // ODE's length leaves out the round caps. Wheels 4 apart give 5.2, and with a radius of 0.5
    // the capsule measures 6.2 from end to end.
    const dGeomID capsule = dCreateCapsule(simulation.dynamicSpace(), front.radius, length);
    dGeomSetBody(capsule, track);
    dQuaternion turn;
    dQFromAxisAndAngle(turn, 0.0, 1.0, 0.0, M_PI / 2.0);
    dGeomSetOffsetQuaternion(capsule, turn);

    PhysicsBodyData* const record = new PhysicsBodyData;
    record->entityId = entityId;
    record->track = 1;
    record->geometries.push_back(capsule);
    dBodySetData(track, record);
    mBodies.push_back(track);

    // Both bodies are in place by now, so the joints take this pose as their rest position.
    frontJoint = joinWheel(simulation.world(), mMainBody, track, front);
    backJoint = joinWheel(simulation.world(), mMainBody, track, back);
    mJoints.push_back(frontJoint);
    mJoints.push_back(backJoint);
    return track;
}

bool LandscapeEntityPhysicsData::build(int entityId, const GLVector3<double>& position,
                                       const GLQuaternion& orientation, TaskSimulationServer& simulation)
{
    const LandscapeEntity* const entity = simulation.game().getWorld()->getLandscape()->findLandEntity(entityId);
    if (!entity)
        return false;
    MDescBuilder descriptors;
    describeModel(*entity, descriptors);
    // A map object without the node is valid: it counts as built but has nothing to collide with.
    const int rigid = descriptors.findNode(kRigidNode);
    if (rigid < 0)
        return true;

    // A single node becomes a list of one, so both kinds share the loop. An empty group creates no
    // geometry and still succeeds, unlike in buildMainBody.
    const std::vector<int> shapes = descriptors.isGroup(rigid) ? descriptors.groupLeaves(rigid) : std::vector<int>{rigid};
    for (const int index : shapes) {
        const NodeDescriptor descriptor = physicalDescriptor(descriptors, index);
        // Static geometry has no body to give a mass to; createShape merely needs somewhere to put
        // it.
        dMass unused;
        const dGeomID geometry = createShape(descriptor, simulation.staticSpace(), unused);
        dQuaternion rotation;
        // The right-hand factor acts first: the shape is turned within its model, then with the
        // whole object.
        toOde(orientation * descriptor.objectOrientation, rotation);
        // Without a body, the geometry's own rotation and position are its world pose, so no
        // offset calls are used here.
        dGeomSetQuaternion(geometry, rotation);
        // The node's offset turns with the object, as its shape does.
        const GLVector3<double> place = position + orientation.rotate(descriptor.objectPosition);
        dGeomSetPosition(geometry, place.x, place.y, place.z);
    }
    return true;
}
