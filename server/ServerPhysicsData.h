#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <ode/ode.h>

#include <cstdint>
#include <vector>

class MDescBuilder;
class TaskSimulationServer;

// The record every physical body carries as its ODE user data: whose body it is and what the
// contact model needs to know of it. It lives exactly as long as its body.
struct PhysicsBodyData {
    int32_t entityId = 0;
    // The geometries attached to the body; destroyed together with it.
    std::vector<dGeomID> geometries;
    // 1 for a tank's track body: tracks touch only static geometry and drive the tank.
    int32_t track = 0;
    // Set by the contact model while a track touches static geometry in the current step.
    uint8_t onGround = 0;
};

// The physical side of one entity on the server: its bodies, geometries and joints, built by
// the simulation when the entity enters the world and owned by the entity's physics-data
// pointer. The simulation destroys the ODE objects; this record only lists them.
class ServerPhysicsData {
public:
    ServerPhysicsData() = default;
    virtual ~ServerPhysicsData();
    ServerPhysicsData(const ServerPhysicsData&) = delete;
    ServerPhysicsData& operator=(const ServerPhysicsData&) = delete;

    // Builds the bodies of a projectile or a bonus box from its model's "rigid_geom" node. A
    // broken model is fatal; false when the world does not know the entity.
    virtual bool build(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
                       TaskSimulationServer& simulation);

    // The main body first.
    const std::vector<dBodyID>& bodies() const { return mBodies; }
    const std::vector<dJointID>& joints() const { return mJoints; }
    // Null for landscape entities, which have no body.
    dBodyID mainBody() const { return mMainBody; }

protected:
    // The main body with the geometries of the model's "rigid_geom" node and the total mass.
    // The debug lines name the model whose centre of mass had to be moved to its origin.
    void buildMainBody(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
                       const MDescBuilder& descriptors, double totalMass, TaskSimulationServer& simulation,
                       const char* groupOffsetMessage, const char* nodeOffsetMessage);

    std::vector<dBodyID> mBodies;
    std::vector<dJointID> mJoints;
    dBodyID mMainBody = nullptr;
};

// A tank: the chassis from "rigid_geom" and one track body on each side, held by hinge-2
// joints at the four wheel nodes. The drive moves a tank only through its tracks' contacts.
class TankPhysicsData : public ServerPhysicsData {
public:
    bool build(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
               TaskSimulationServer& simulation) override;

    dBodyID leftTrack() const { return mLeftTrack; }
    dBodyID rightTrack() const { return mRightTrack; }

    // World units per second of ODE time: the speed the drive wants, and the surface speed each
    // track's contacts move at.
    double driveSpeed = 0.0;
    double leftTrackSpeed = 0.0;
    double rightTrackSpeed = 0.0;

private:
    // One side's body, with its two joints to the chassis.
    dBodyID buildTrack(const char* frontWheel, const char* backWheel, double trackMass, int entityId,
                       const MDescBuilder& descriptors, const GLVector3<double>& position,
                       const GLQuaternion& orientation, TaskSimulationServer& simulation, dJointID& frontJoint,
                       dJointID& backJoint);

    dBodyID mLeftTrack = nullptr;
    dBodyID mRightTrack = nullptr;
    dJointID mLeftFront = nullptr;
    dJointID mLeftBack = nullptr;
    dJointID mRightFront = nullptr;
    dJointID mRightBack = nullptr;
};

// A static object of the map: geometries in the simulation's static space and no body. The
// geometries go with the static space.
class LandscapeEntityPhysicsData : public ServerPhysicsData {
public:
    bool build(int entityId, const GLVector3<double>& position, const GLQuaternion& orientation,
               TaskSimulationServer& simulation) override;
};
