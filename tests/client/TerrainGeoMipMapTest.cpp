// The geomipmapped terrain without a window: blocks, level choice, triangle counts, seams
// and culling, checked through the primitives it sends.

#include "tests/client/TerrainFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr int kScreenHeight = 480;

int insideView(const GLVector3<double>&, const GLVector3<double>&)
{
    return 1;
}

// Everything a block draws, on its own.
RecordingSink drawnBlock(const TerrainGeoMipMap& terrain, int column, int row)
{
    RecordingSink sink;
    terrain.drawBlock(terrain.getBlock(column, row), terrain.getBlockRect(column, row), sink);
    return sink;
}

int blockTriangles(const TerrainGeoMipMap& terrain)
{
    int count = 0;
    for (int row = 0; row < terrain.getBlocksY(); ++row)
        for (int column = 0; column < terrain.getBlocksX(); ++column)
            count += drawnBlock(terrain, column, row).triangles();
    return count;
}

// The (x, y) of every vertex a block draws on the line x = line (alongX false) or y = line.
std::set<std::pair<int, int>> verticesOnLine(const RecordingSink& sink, bool alongX, int line)
{
    std::set<std::pair<int, int>> found;
    for (const RecordingSink::Shape& shape : sink.shapes) {
        for (const auto& v : shape.vertices) {
            if ((alongX ? v[1] : v[0]) == line)
                found.insert({int(v[0]), int(v[1])});
        }
    }
    return found;
}

} // namespace

TEST(TerrainBlocks, GridSizesGiveTheirBlockCountsAndBorderBlocksAreTheirOwnNeighbours)
{
    struct Case {
        int width;
        int height;
        int blocksX;
        int blocksY;
    };
    for (const Case& c : {Case{257, 257, 8, 8}, Case{513, 513, 16, 16}, Case{129, 65, 4, 2}, Case{33, 33, 1, 1},
                          Case{9, 9, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestGeoMipMap terrain(c.width, c.height);
        terrain.buildForScreenHeight(kScreenHeight);
        ASSERT_EQ(terrain.getBlocksX(), c.blocksX);
        ASSERT_EQ(terrain.getBlocksY(), c.blocksY);
        const TerrainGeoMipMap::TerrainBlock& corner = terrain.getBlock(0, 0);
        EXPECT_EQ(corner.left, &corner);
        EXPECT_EQ(corner.down, &corner);
        const TerrainGeoMipMap::BlockRect last = terrain.getBlockRect(c.blocksX - 1, c.blocksY - 1);
        EXPECT_EQ(last.x0 + last.width, c.width);
        EXPECT_EQ(last.y0 + last.height, c.height);
    }
}

TEST(TerrainLevels, LevelFollowsTheViewerDistanceAndSwitchesAtTheThreshold)
{
    // One block with a single peak in its middle: its error grows with the step as
    // 64 (d - 1) / d, and 64 at the coarsest step, where the peak is no corner.
    TestGeoMipMap terrain(33, 33);
    terrain.set(16, 16, 64);
    terrain.buildForScreenHeight(kScreenHeight);

    // Switching distances in cells: error x 480 / (2 tan 30 degrees) / 8.
    struct Case {
        double distance;
        int level;
    };
    const Case cases[] = {{0, 0},       {1662, 0},    {1664, 1},    {2493, 1}, {2495, 2}, {2909, 2},
                          {2911, 3},    {3117, 3},    {3119, 4},    {3325, 4}, {3326, 5}, {100000, 5}};
    for (const Case& c : cases) {
        terrain.chooseLevels(GLVector3<double>(16.5 + c.distance, 16.5, 30.0), insideView);
        EXPECT_EQ(terrain.getBlock(0, 0).level, c.level) << "at " << c.distance << " cells";
    }
}

TEST(TerrainLevels, FlatGroundIsTwoTrianglesABlockWhereverTheViewerIs)
{
    TestGeoMipMap terrain(129, 129);
    terrain.fill([](int, int) { return 90; });
    terrain.buildForScreenHeight(kScreenHeight);
    for (const double x : {0.0, 64.0, 500.0}) {
        terrain.chooseLevels(GLVector3<double>(x, 64.0, 100.0), insideView);
        EXPECT_EQ(blockTriangles(terrain), 2 * 16) << "viewer at x " << x;
    }
}

TEST(TerrainLevels, SmallGridsNeverChooseAStepWiderThanThemselves)
{
    TestGeoMipMap terrain(9, 9);
    terrain.buildForScreenHeight(kScreenHeight);
    terrain.chooseLevels(GLVector3<double>(4.0, 4.0, 10.0), insideView);
    EXPECT_EQ(terrain.getBlock(0, 0).level, 3);
    EXPECT_EQ(blockTriangles(terrain), 2);
}

TEST(TerrainTriangles, FullDetailAndChosenLevels)
{
    TestGeoMipMap terrain(257, 257);
    terrain.fill([](int x, int y) { return static_cast<int>(100 + 60 * std::sin(x / 40.0) * std::cos(y / 50.0)); });
    terrain.buildForScreenHeight(kScreenHeight);

    terrain.setFullDetail(true);
    terrain.chooseLevels(GLVector3<double>(128, 128, 200), insideView);
    EXPECT_EQ(blockTriangles(terrain), 64 * 2048);
    // Seen whole, the border blocks add their skirts: 64 triangles a side and block, and
    // one triangle at each corner.
    RecordingSink whole;
    terrain.emitTerrain(whole);
    EXPECT_EQ(whole.triangles(), 64 * 2048 + 4 * 8 * 64 + 4);

    terrain.setFullDetail(false);
    terrain.chooseLevels(GLVector3<double>(128, 128, 200), insideView);
    EXPECT_LT(blockTriangles(terrain), 64 * 2048);
}

TEST(TerrainSeams, ACoarserNeighbourGetsOneFanPerItsStep)
{
    TestGeoMipMap terrain(65, 33);
    terrain.buildForScreenHeight(kScreenHeight);
    terrain.getBlock(0, 0).level = 0;
    terrain.getBlock(1, 0).level = 2;

    const RecordingSink fine = drawnBlock(terrain, 0, 0);
    int fans = 0;
    for (const RecordingSink::Shape& shape : fine.shapes) {
        if (shape.primitive != TerrainPrimitiveSink::Primitive::TriangleFan)
            continue;
        ++fans;
        // Two edge samples four apart and the five inner samples between them.
        EXPECT_EQ(shape.vertices.size(), 7u);
    }
    EXPECT_EQ(fans, 32 / 4);
    // 31 columns of the interior, 32 rows, two triangles a cell, and five a fan.
    EXPECT_EQ(fine.triangles(), 31 * 32 * 2 + 8 * 5);

    // The finer neighbour makes no seam on the coarser block.
    const RecordingSink coarse = drawnBlock(terrain, 1, 0);
    EXPECT_EQ(coarse.triangles(), 2 * 8 * 8);
    for (const RecordingSink::Shape& shape : coarse.shapes)
        EXPECT_EQ(shape.primitive, TerrainPrimitiveSink::Primitive::TriangleStrip);
}

TEST(TerrainSeams, NeighboursAtAnyLevelsShareExactlyTheVerticesOfTheirCommonEdge)
{
    TestGeoMipMap terrain(129, 129);
    terrain.fill([](int x, int y) { return (x * 31 + y * 17 + x * y) % 200; });
    terrain.buildForScreenHeight(kScreenHeight);
    std::mt19937 random(15);
    for (int round = 0; round < 40; ++round) {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                terrain.getBlock(column, row).level = static_cast<int>(random() % 6);

        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const RecordingSink here = drawnBlock(terrain, column, row);
                const TerrainGeoMipMap::BlockRect rect = terrain.getBlockRect(column, row);
                if (column + 1 < 4) {
                    const int line = rect.x0 + rect.width - 1;
                    EXPECT_EQ(verticesOnLine(here, false, line),
                              verticesOnLine(drawnBlock(terrain, column + 1, row), false, line))
                        << "round " << round << ", blocks (" << column << ", " << row << ") and the one right";
                }
                if (row + 1 < 4) {
                    const int line = rect.y0 + rect.height - 1;
                    EXPECT_EQ(verticesOnLine(here, true, line),
                              verticesOnLine(drawnBlock(terrain, column, row + 1), true, line))
                        << "round " << round << ", blocks (" << column << ", " << row << ") and the one above";
                }
            }
        }
    }
}

TEST(TerrainCulling, BlocksOutOfViewGetLevelsButAreNotDrawn)
{
    TestGeoMipMap terrain(129, 129);
    terrain.fill([](int, int) { return 40; });
    terrain.buildForScreenHeight(kScreenHeight);
    // Only the right half of the map is in view.
    const auto rightHalf = [](const GLVector3<double>& half, const GLVector3<double>& centre) {
        if (centre.x - half.x >= 64)
            return 1;
        return centre.x + half.x <= 64 ? 0 : 2;
    };
    terrain.chooseLevels(GLVector3<double>(64, 64, 50), rightHalf);
    RecordingSink sink;
    terrain.emitTerrain(sink);
    for (const RecordingSink::Shape& shape : sink.shapes)
        for (const auto& v : shape.vertices)
            ASSERT_GE(v[0], 64.0f);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(terrain.getBlock(0, row).level, 5);
    // Eight blocks of two triangles; skirts under the bottom and top blocks of the half (two
    // each) and the right column (four), stepped like their blocks at 32 samples: two
    // triangles a block; the two right corners.
    EXPECT_EQ(sink.triangles(), 8 * 2 + (2 + 2 + 4) * 2 + 2);
}

TEST(TerrainSkirts, TheTopEdgeOfEverySkirtIsTheEdgeItsBlockDrawsAtAnyLevel)
{
    TestGeoMipMap terrain(129, 129);
    terrain.fill([](int x, int y) { return (x * 37 + y * 23 + x * y) % 220; });
    terrain.buildForScreenHeight(kScreenHeight);
    terrain.chooseLevels(GLVector3<double>(64, 64, 300), insideView);
    std::mt19937 random(33);
    for (int round = 0; round < 20; ++round) {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                terrain.getBlock(column, row).level = static_cast<int>(random() % 6);
        RecordingSink sink;
        terrain.emitTerrain(sink);
        // Skirts are the shapes that reach outside the grid; the rest is the blocks.
        const auto outside = [](const std::array<float, 3>& v) {
            return v[0] < 0 || v[1] < 0 || v[0] > 128 || v[1] > 128;
        };
        for (const bool alongX : {true, false}) {
            for (const int line : {0, 128}) {
                std::set<std::array<float, 3>> skirtTop;
                std::set<std::array<float, 3>> edge;
                for (const RecordingSink::Shape& shape : sink.shapes) {
                    const bool skirt = std::any_of(shape.vertices.begin(), shape.vertices.end(), outside);
                    for (const auto& v : shape.vertices) {
                        if ((alongX ? v[1] : v[0]) == line && !outside(v))
                            (skirt ? skirtTop : edge).insert(v);
                    }
                }
                EXPECT_EQ(edge, skirtTop) << "round " << round << (alongX ? ", y = " : ", x = ") << line;
            }
        }
    }
}

TEST(TerrainLifecycle, BeforeBuildNothingAndBeforeTheFirstUpdateFullDetailWithoutSkirts)
{
    TestGeoMipMap terrain(65, 65);
    terrain.chooseLevels(GLVector3<double>(10, 10, 10), insideView);
    RecordingSink unbuilt;
    terrain.emitTerrain(unbuilt);
    EXPECT_TRUE(unbuilt.shapes.empty());
    EXPECT_FALSE(terrain.levelsAreCurrent());

    terrain.fill([](int x, int) { return x; });
    terrain.buildForScreenHeight(kScreenHeight);
    RecordingSink first;
    terrain.emitTerrain(first);
    EXPECT_EQ(first.triangles(), 4 * 2048);
    for (const RecordingSink::Shape& shape : first.shapes)
        for (const auto& v : shape.vertices)
            ASSERT_TRUE(v[0] >= 0 && v[1] >= 0) << "a skirt was drawn";

    terrain.chooseLevels(GLVector3<double>(10, 10, 10), insideView);
    EXPECT_TRUE(terrain.levelsAreCurrent());
}
