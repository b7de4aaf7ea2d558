#include "server/ServerPhysicsData.h"

ServerPhysicsData::~ServerPhysicsData() = default;
