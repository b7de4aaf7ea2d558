#pragma once

#include "model/TerrainBase.h"

class Camera;

// The client's drawable terrain. The scene calls update with the active camera and then
// render, once each per frame.
class VisualTerrain : public TerrainBase {
public:
    virtual void render() = 0;
    virtual void update(const Camera& camera) {}
};
