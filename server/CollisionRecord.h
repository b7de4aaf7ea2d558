#pragma once

#include "foundation/GLVector3.h"

// One hit of a projectile, kept for every human player until his next game state carries it.
struct CollisionRecord {
    int projectileId = 0;
    // -1 for the terrain or a landscape entity.
    int entityId = -1;
    GLVector3<double> position;
    GLVector3<double> normal;
    // The simulation time of the step that found the hit.
    int time = 0;
};
