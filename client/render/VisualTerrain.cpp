/*
 * Gives each visual terrain its own TerrainSurface at construction.
 */
#include "client/render/VisualTerrain.h"

#include "client/render/TerrainSurface.h"

VisualTerrain::VisualTerrain()
{
    setSurface(std::make_shared<TerrainSurface>());
}

VisualTerrain::~VisualTerrain() = default;
