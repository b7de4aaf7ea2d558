#pragma once

#include "client/render/TerrainSurface.h"

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

class Landscape;
class VisualTerrain;
struct MapParams;
struct MapTerrainParams;

// Builds the drawable terrain of the map into the landscape (the previous terrain goes):
// the heightmap, its surface layers and the textures made from them. False when the
// terrain cannot be made; a texture that cannot be made is only left out.
bool createVisualTerrain(Landscape& landscape, const MapParams& map);

// The steps of createVisualTerrain, each usable on its own.

using SurfaceLayerPtr = CountedPtr<TerrainSurface::SurfaceLayer>;

// One surface layer per layer record of the map, with its weight, colour and tile.
void addSurfaceLayers(VisualTerrain& terrain, const MapTerrainParams& params);
// A 32-bit surface with R in the lowest byte and A in the highest; null on failure.
SDL_Surface* createTerrainSurface(int width, int height);
// Every layer's colour blended by its weight, w x h pixels, row 0 at the map's first row.
// Null when the surface cannot be made.
SDL_Surface* buildGlobalSurface(const TerrainSurface& surface, int width, int height);
// The layers with a tile and a weight, finest tile first: the first four get channels of
// the mix map and the detail texture.
std::vector<SurfaceLayerPtr> orderDetailLayers(const TerrainSurface& surface);
// The weights of the first four ordered layers in R, G, B (upper half) and A; the weights
// of further layers are spread over the four. Null when there is nothing to make.
SDL_Surface* buildMixSurface(const std::vector<SurfaceLayerPtr>& ordered, int width, int height);
// The tiles of the first four ordered layers as grey levels in R, G, B (upper half) and A,
// and the world size one repetition covers. Null when there is nothing to make or the
// tiles do not fit together.
SDL_Surface* buildDetailSurface(const std::vector<SurfaceLayerPtr>& ordered, std::pair<double, double>& tileSize);
