#pragma once

#include "model/TerrainBase.h"

#include <memory>
#include <vector>

class Landscape;
struct MapParams;

// One square piece of the terrain as a triangle mesh in world coordinates. Triangles are
// wound so that their normals point down; the simulation turns them up (see
// TaskSimulationServer::buildTerrainGeoms).
struct TerrainBlock {
    // x, y, z of every vertex, row by row.
    std::vector<double> vertices;
    // Three vertex indices per triangle.
    std::vector<int> indices;
    int vertexCount = 0;
    int indexCount = 0;
};

// The server's terrain: the heightmap cut into square blocks of triangle meshes, so that the
// physics tests a body only against the blocks near it. Neighbouring blocks share their
// border samples.
class PhysicalTerrain : public TerrainBase {
public:
    // Reads the block shift (tmp_server_terrain_blok_shift: a block spans 2^shift cells) and
    // cuts the loaded heightmap.
    void buildBlocks();
    void buildBlocks(int shift);

    // Block (i, j) in heightmap samples: its first column and row and its sizes.
    void getBlockRange(int i, int j, int& firstColumn, int& firstRow, int& columns, int& rows) const;

    int getBlockShift() const { return mBlockShift; }
    int getBlocksX() const { return mBlocksX; }
    int getBlocksY() const { return mBlocksY; }
    // Block (i, j) is at i + j * blocks in x.
    const TerrainBlock& getBlock(int i, int j) const { return mBlocks[i + j * mBlocksX]; }
    // Every sample as the blocks have it, in single precision (x, y, z row by row: sample
    // (column, row) at 3 * (row * width + column)).
    std::vector<float> getGridPoints() const;

private:
    void fillBlock(int i, int j, TerrainBlock& block) const;
    // The world point of a sample.
    void samplePoint(int column, int row, double point[3]) const;

    int mBlockShift = 0;
    std::vector<TerrainBlock> mBlocks;
    int mBlocksX = 0;
    int mBlocksY = 0;
};

// Puts a new PhysicalTerrain into the landscape (the previous terrain goes), loads the map's
// heightmap into it and cuts it into blocks. False when the heightmap cannot be used.
bool createPhysicalTerrain(Landscape& landscape, const MapParams& map);
// The same for a map being prepared: a map without a usable terrain ends the server.
void preparePhysicalTerrain(Landscape& landscape, const MapParams& map);
