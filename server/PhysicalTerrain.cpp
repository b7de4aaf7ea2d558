/*
 * Turns a heightmap into triangle meshes, cut into square blocks, and into a flat list of grid
 * points. The blocks are built from the map's size and samples, so the heightmap must be loaded
 * before buildBlocks(); createPhysicalTerrain() keeps that order.
 */
#include "server/PhysicalTerrain.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "model/Landscape.h"
#include "model/MapParams.h"

#include <algorithm>
#include <new>

void PhysicalTerrain::buildBlocks()
{
    buildBlocks(static_cast<int>(get_long(gSettings.getString("tmp_server_terrain_blok_shift"))));
}

void PhysicalTerrain::buildBlocks(int shift)
{
    mBlockShift = shift;
    mBlocks.clear();
    // A row of mWidth samples has mWidth - 1 cells, the last with index mWidth - 2, and a block
    // spans 1 << shift of them. With shift 4, a width of 129 gives (127 >> 4) + 1 = 8 blocks; a
    // width of 130 gives 9, the last one cell wide.
    mBlocksX = ((mWidth - 2) >> shift) + 1;
    mBlocksY = ((mHeight - 2) >> shift) + 1;
    try {
        mBlocks.resize(static_cast<size_t>(mBlocksX) * mBlocksY);
        for (int j = 0; j < mBlocksY; ++j) {
            for (int i = 0; i < mBlocksX; ++i)
                fillBlock(i, j, mBlocks[i + j * mBlocksX]);
        }
    } catch (const std::bad_alloc&) {
        dieWithError("Not enought memory for array of terrain blocks!");
    }
}

void PhysicalTerrain::getBlockRange(int i, int j, int& firstColumn, int& firstRow, int& columns, int& rows) const
{
    // One sample more than cells, so neighbours share a border: with shift 4, block 0 covers
    // samples 0 to 16 and block 1 starts at 16. Blocks at the far edges are cut short.
    const int side = (1 << mBlockShift) + 1;
    firstColumn = std::clamp(i << mBlockShift, 0, mWidth - 1);
    firstRow = std::clamp(j << mBlockShift, 0, mHeight - 1);
    columns = std::min(side, mWidth - firstColumn);
    rows = std::min(side, mHeight - firstRow);
}

void PhysicalTerrain::fillBlock(int i, int j, TerrainBlock& block) const
{
    int x0 = 0;
    int y0 = 0;
    int nx = 0;
    int ny = 0;
    getBlockRange(i, j, x0, y0, nx, ny);

    block.vertexCount = nx * ny;
    block.vertices.resize(static_cast<size_t>(block.vertexCount) * 3);
    size_t at = 0;
    for (int row = y0; row < y0 + ny; ++row) {
        for (int column = x0; column < x0 + nx; ++column) {
            samplePoint(column, row, &block.vertices[at]);
            at += 3;
        }
    }

    block.indexCount = 6 * (nx - 1) * (ny - 1);
    block.indices.resize(static_cast<size_t>(block.indexCount));
    at = 0;
    for (int row = 0; row < ny - 1; ++row) {
        for (int column = 0; column < nx - 1; ++column) {
            const int v = row * nx + column;
            // Two triangles with the same winding, as indices into this block's own vertices. With
            // nx = 17 the first cell gives 0, 17, 1 and 1, 17, 18.
            const int cell[6] = {v, v + nx, v + 1, v + 1, v + nx, v + nx + 1};
            for (const int index : cell)
                block.indices[at++] = index;
        }
    }
}

void PhysicalTerrain::samplePoint(int column, int row, double point[3]) const
{
    point[0] = mSpacingX * column;
    point[1] = mSpacingY * row;
    point[2] = mHeightScale * getSample(column, row);
}

std::vector<float> PhysicalTerrain::getGridPoints() const
{
    std::vector<float> points;
    if (mWidth < 1 || mHeight < 1)
        return points;
    points.reserve(static_cast<size_t>(mWidth) * mHeight * 3);
    for (int row = 0; row < mHeight; ++row) {
        for (int column = 0; column < mWidth; ++column) {
            double point[3];
            samplePoint(column, row, point);
            points.insert(points.end(), {static_cast<float>(point[0]), static_cast<float>(point[1]),
                                         static_cast<float>(point[2])});
        }
    }
    return points;
}

bool createPhysicalTerrain(Landscape& landscape, const MapParams& map)
{
    std::unique_ptr<PhysicalTerrain> terrain(new (std::nothrow) PhysicalTerrain);
    if (!terrain)
        return false;
    // The landscape takes ownership in the next step, so a plain pointer is kept for loading. If
    // loading fails, the landscape still holds the terrain, without blocks.
    PhysicalTerrain* const made = terrain.get();
    landscape.setTerrain(std::move(terrain));
    if (!loadTerrainHeightmap(made, map))
        return false;
    made->buildBlocks();
    return true;
}

void preparePhysicalTerrain(Landscape& landscape, const MapParams& map)
{
    if (!createPhysicalTerrain(landscape, map))
        dieWithError("Can't initialize terrain!");
}
