// The server's terrain cut into blocks of triangle meshes.

#include "SimulationFixture.h"

#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "model/Landscape.h"
#include "model/MapParams.h"
#include "model/World.h"
#include "server/PhysicalTerrain.h"
#include "server/TaskSimulationServer.h"

#include <gtest/gtest.h>

namespace {

// A terrain whose samples the test sets.
class SampledTerrain : public PhysicalTerrain {
public:
    // The scale makes one step between samples 4 units in x and 2 in y, so mixed-up axes show in
    // the results. With a height of 255 a sample's byte value is also its height. The heights
    // repeat from 0 to 6, so neighbours in a row differ.
    SampledTerrain(int width, int height)
    {
        allocateHeights(width, height);
        setScale(4.0 * (width - 1), 2.0 * (height - 1), 255.0);
        for (int i = 0; i < width * height; ++i)
            mSamples[i] = static_cast<uint8_t>(i % 7);
    }
};

} // namespace

TEST(PhysicsTerrainBlocks, BlocksCoverTheHeightmapSharingTheirBorders)
{
    struct Case {
        int samples;
        int shift;
        int blocks;
        int lastBlockSamples;
    };
    // The number of blocks is (samples - 1) / 2^shift, rounded up. 257 samples have 256 cells,
    // which make 8 blocks of 32. A full block has one sample more than cells, 33, because it
    // shares its border with the next one.
    const Case cases[] = {
        {257, 5, 8, 33},
        // One sample more than a power of two and one: a last block one cell wide.
        {258, 5, 9, 2},
        {257, 4, 16, 17},
        {3, 4, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, shift " << c.shift);
        SampledTerrain terrain(c.samples, c.samples);
        terrain.buildBlocks(c.shift);
        ASSERT_EQ(c.blocks, terrain.getBlocksX());
        ASSERT_EQ(c.blocks, terrain.getBlocksY());

        int column = 0;
        int row = 0;
        int columns = 0;
        int rows = 0;
        terrain.getBlockRange(c.blocks - 1, c.blocks - 1, column, row, columns, rows);
        EXPECT_EQ(c.lastBlockSamples, columns);
        EXPECT_EQ(c.lastBlockSamples, rows);
        // For 257 samples at shift 5 the last block starts at 224, and 224 + 33 = 257.
        EXPECT_EQ(c.samples, column + columns) << "the last block reaches the edge";

        const TerrainBlock& last = terrain.getBlock(c.blocks - 1, c.blocks - 1);
        EXPECT_EQ(columns * rows, last.vertexCount);
        // Each cell is two triangles of three indices. A block of 33 by 33 samples has 1089
        // vertices and 6 * 32 * 32 = 6144 indices.
        EXPECT_EQ(6 * (columns - 1) * (rows - 1), last.indexCount);
        EXPECT_EQ(static_cast<size_t>(last.vertexCount * 3), last.vertices.size());
        EXPECT_EQ(static_cast<size_t>(last.indexCount), last.indices.size());
    }
}

TEST(PhysicsTerrainBlocks, VerticesAreWorldPointsOfTheSamples)
{
    // Width and height differ so that swapped block counts would be noticed: 256 / 32 = 8 and 128
    // / 32 = 4.
    SampledTerrain terrain(257, 129);
    terrain.buildBlocks(5);
    ASSERT_EQ(8, terrain.getBlocksX());
    ASSERT_EQ(4, terrain.getBlocksY());

    // Block (1, 2) starts at sample (32, 64); its second row's third vertex is sample (34, 65).
    const TerrainBlock& block = terrain.getBlock(1, 2);
    // Vertices are stored row by row, 33 to a row, so this is vertex 35 and its coordinates start
    // at element 105.
    const int vertex = 1 * 33 + 2;
    EXPECT_DOUBLE_EQ(4.0 * 34, block.vertices[3 * vertex]);
    EXPECT_DOUBLE_EQ(2.0 * 65, block.vertices[3 * vertex + 1]);
    EXPECT_NEAR(terrain.getSample(34, 65), block.vertices[3 * vertex + 2], 1e-6);
    // Neighbours share the column between them.
    EXPECT_DOUBLE_EQ(terrain.getBlock(0, 2).vertices[3 * 32], block.vertices[0]);
}

TEST(PhysicsTerrainBlocks, TheDefaultShiftIsReadFromTheSettings)
{
    SampledTerrain terrain(257, 257);
    terrain.buildBlocks();
    EXPECT_EQ(static_cast<int>(get_long(gSettings.getString("tmp_server_terrain_blok_shift"))),
              terrain.getBlockShift());
    // 16 blocks over 256 cells mean 16 cells each, a shift of 4. A different default setting
    // changes this number.
    EXPECT_EQ(16, terrain.getBlocksX());
}

// These tests need a game with a loaded map, unlike the ones above.
class PhysicsTerrainLoading : public SimulationFixture {
};

TEST_F(PhysicsTerrainLoading, AMapTerrainReplacesTheOldOneAndIsCutIntoBlocks)
{
    TestMap map;
    loadMap(map);
    Landscape& landscape = *game.getWorld()->getLandscape();
    const MapParams& params = game.getMapParams();
    // Kept only to compare addresses; the old terrain is not used after it has been replaced.
    const TerrainBase* const before = landscape.getTerrain();

    ASSERT_TRUE(createPhysicalTerrain(landscape, params));
    const PhysicalTerrain* const terrain = dynamic_cast<const PhysicalTerrain*>(landscape.getTerrain());
    // The cast gives null for any other kind of terrain.
    ASSERT_NE(nullptr, terrain);
    EXPECT_NE(before, terrain);
    EXPECT_EQ(65, terrain->getGridWidth());
    EXPECT_EQ(4, terrain->getBlocksX()) << "65 samples at the default shift of 4";
    // 4 by 4 blocks.
    EXPECT_EQ(16, simulation().terrainGeometryCount()) << "the simulation made a mesh of every block";
}

TEST_F(PhysicsTerrainLoading, AMissingHeightmapIsNoTerrain)
{
    TestMap map;
    loadMap(map);
    // A copy, so the loaded game's own parameters keep their heightmap.
    MapParams params = game.getMapParams();
    params.heightmap_file = "no_such_heightmap.png";
    EXPECT_FALSE(createPhysicalTerrain(*game.getWorld()->getLandscape(), params));

    // With the same parameters createPhysicalTerrain() only returns false, while
    // preparePhysicalTerrain() ends the process, so it runs in a child process.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            preparePhysicalTerrain(*game.getWorld()->getLandscape(), params);
        },
        ::testing::ExitedWithCode(1), "Can't initialize terrain!.*die :-\\(");
}
