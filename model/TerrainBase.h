#pragma once

#include "foundation/GLVector3.h"

#include <cstdint>
#include <memory>
#include <string>

struct MapParams;
class TerrainSurface;

// The heightmap both programs' terrains share: a grid of byte samples from a grey image,
// with the spacing between samples and the height of one sample step in world units.
// Sample (x, y) lies at world (x * spacing x, y * spacing y); row 0 is the bottom row of
// the image, so the terrain's y axis points up the image.
class TerrainBase {
public:
    TerrainBase();
    virtual ~TerrainBase();
    TerrainBase(const TerrainBase&) = delete;
    TerrainBase& operator=(const TerrainBase&) = delete;

    // Loads a grey image, rescaled to a power of two plus one samples per side.
    bool loadHeightmap(const std::string& path);
    bool allocateHeights(int width, int height);
    // The terrain's total size in x and y, and the height of a white sample.
    void setScale(double scalex, double scaley, double scalez);

    // 0 outside the grid.
    uint8_t getSample(int x, int y) const;
    // Bilinear height at a world point; points off the grid fall towards 0.
    double getHeight(double x, double y) const;
    GLVector3<double> getExtents() const;

    // Samples per row and number of rows; -1 until a heightmap is loaded.
    int getGridWidth() const { return mWidth; }
    int getGridHeight() const { return mHeight; }
    double getSpacingX() const { return mSpacingX; }
    double getSpacingY() const { return mSpacingY; }
    double getHeightScale() const { return mHeightScale; }
    const uint8_t* getSamples() const { return mSamples.get(); }

    // The surface layers the client colours the terrain with; none on the server.
    TerrainSurface* getSurface() const { return mSurface.get(); }
    void setSurface(std::shared_ptr<TerrainSurface> surface) { mSurface = std::move(surface); }

protected:
    int mWidth = -1;
    int mHeight = -1;
    double mSpacingX = 1.0;
    double mSpacingY = 1.0;
    double mHeightScale = 1.0;
    double mInvSpacingX = 1.0;
    double mInvSpacingY = 1.0;
    double mInvHeightScale = 1.0;
    // Row by row, width * height bytes.
    std::unique_ptr<uint8_t[]> mSamples;
    // Shared so that the shared code needs no definition of the client's layers.
    std::shared_ptr<TerrainSurface> mSurface;
};

// Loads the map's heightmap (found through the data search) into the program's terrain
// and scales it; false without a terrain or when the image cannot be used.
bool loadTerrainHeightmap(TerrainBase* terrain, const MapParams& map);
// 0.0 without a terrain.
double getTerrainHeight(const TerrainBase* terrain, double x, double y);
// Zero extents without a terrain.
GLVector3<double> getTerrainExtents(const TerrainBase* terrain);
// Keeps x and y on the terrain; z is left alone.
void clampToTerrain(const TerrainBase* terrain, GLVector3<double>& point);
