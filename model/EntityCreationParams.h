#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <string>

class Landscape;
class World;

// What a tank or a projectile is created with. Entity id 0 takes the world's next id; the
// client passes the ids the server gave.
struct EntityCreationParams {
    World* world = nullptr;
    GLVector3<double> position;
    GLQuaternion orientation;
    // A tank or a projectile definition.
    int definitionId = -1;
    // The owner.
    int playerId = -1;
    int entityId = 0;
};

struct BonusBoxCreationParams {
    World* world = nullptr;
    GLVector3<double> position;
    GLQuaternion orientation;
    int entityId = 0;
    // The server's boxes carry a Bonus; the client's need none.
    bool withBonus = false;
};

// A static object made from a land-entity definition.
struct LandEntityCreationParams {
    Landscape* landscape = nullptr;
    int definitionId = -1;
    GLVector3<double> position;
    GLQuaternion orientation;
};

// A static object made from a model file alone; id -1 asks for an automatic id.
struct LandModelCreationParams {
    std::string modelName;
    int id = -1;
    GLVector3<double> position;
    GLQuaternion orientation;
};
