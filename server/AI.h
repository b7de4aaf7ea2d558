#pragma once

#include "foundation/GLVector3.h"

#include <cstdint>

class AIManager;
class Tank;

// What a computer player's tank does next, from where it stands near the map's edges.
enum EdgeState {
    kEdgeTurnAway = 0,
    kEdgeStraightOn = 1,
    kEdgeRoam = 2,
};

// The edge state of a tank at (x, y) facing the heading (degrees, 0 faces +x, 90 faces +y)
// on a terrain reaching from 0 to the extents. A tank that faces an edge it is near turns;
// one that faces away from it drives straight on; far from every edge it roams.
EdgeState edgeStateAt(double x, double y, double heading, double extentX, double extentY);

// The driver of one computer player: asks for a tank as a human would, roams the map while
// keeping off its edges, aims at the nearest living enemy with an error that wanders, and
// fires in bursts.
class AI {
public:
    // Bounds of the wandering aim error, in world units.
    static constexpr double kMaxAimErrorXY = 10.0;
    static constexpr double kMaxAimErrorZ = 5.0;

    AI(int playerId, AIManager& manager);
    virtual ~AI();
    AI(const AI&) = delete;
    AI& operator=(const AI&) = delete;

    // One turn of the game loop; the player must be valid.
    virtual void think();
    virtual void drive(Tank& tank);

    int getPlayerId() const { return mPlayerId; }
    // Added to the target's position before aiming.
    const GLVector3<double>& getAimError() const { return mAimError; }

private:
    EdgeState edgeState(const Tank& tank) const;
    void steer(Tank& tank, EdgeState state) const;
    void engageNearestEnemy(Tank& tank);
    void wanderAimError();
    void queueCommand(const char* command) const;

    int mPlayerId;
    AIManager& mManager;
    GLVector3<double> mAimError{0.0, 0.0, 0.0};
    // The simulation time, the own tank and the target of the last aim.
    int32_t mAimedAt = -1;
    int mAimingTank = -1;
    int mAimedTarget = -1;
};
