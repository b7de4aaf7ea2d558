#pragma once

// The physical side of one entity on the server: its bodies, geometries and joints, built by
// the simulation when the entity enters the world and owned by the entity's physics-data
// pointer.
class ServerPhysicsData {
public:
    virtual ~ServerPhysicsData();
};
