/*
 * Checks how images become height grids and how heights are read back between the samples. Test
 * images are written as real files into a temporary directory and loaded again, while the
 * interpolation tests fill a small grid directly through a subclass. A grid holds grey values from
 * 0 to 255, and a later call to setScale turns grid steps and grey values into world units; the
 * expected numbers follow from these two stages.
 */
#include "model/TerrainBase.h"

#include "foundation/SurfaceHelpers.h"
#include "model/LogCapture.h"
#include "model/MapParams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using testsupport::TempDir;

// Opens the protected samples to the tests. Rows are stored one after another from y = 0, and x
// and y must lie inside an allocated grid, as nothing is checked here.
class FilledTerrain : public TerrainBase {
public:
    void setSample(int x, int y, uint8_t value) { mSamples[y * mWidth + x] = value; }
};

struct Rgb {
    Uint8 r, g, b;
};

// Writes a width x height BMP whose pixels are all `fill`, but the top-left one.
std::string writeImage(const TempDir& directory, const std::string& name, int width, int height, Rgb fill,
                       Rgb topLeft)
{
    // 24 bits per pixel with red in the highest byte. The last mask is 0 because there is no alpha
    // channel.
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 24, 0xff0000, 0xff00, 0xff, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            putPixel(surface, x, y, fill.r, fill.g, fill.b, 255);
    }
    // Has to follow the loop, which has already given this pixel the fill colour.
    putPixel(surface, 0, 0, topLeft.r, topLeft.g, topLeft.b, 255);
    const std::string path = directory.file(name);
    SDL_SaveBMP(surface, path.c_str());
    SDL_FreeSurface(surface);
    // Writing the same name again replaces the file, which the loops below rely on when they reuse
    // one name for all cases.
    return path;
}

TEST(TerrainBase, ImagesBecomeGridsOfAPowerOfTwoPlusOne)
{
    struct Case {
        int width, height;
        int gridWidth, gridHeight;
    };
    // Each side becomes the largest power of two that fits into it, but at least 2, plus one: 255
    // gives 128 + 1, 300 gives 256 + 1, and 1 gives 2 + 1. The two sides are treated separately.
    const Case cases[] = {
        {256, 256, 257, 257}, {257, 257, 257, 257}, {1, 1, 3, 3}, {2, 3, 3, 3}, {4, 255, 5, 129}, {300, 512, 257, 513},
    };
    TempDir directory;
    for (const Case& c : cases) {
        const std::string path = writeImage(directory, "map.bmp", c.width, c.height, {200, 200, 200}, {200, 200, 200});
        TerrainBase terrain;
        ASSERT_TRUE(terrain.loadHeightmap(path)) << c.width << "x" << c.height;
        EXPECT_EQ(c.gridWidth, terrain.getGridWidth()) << c.width;
        EXPECT_EQ(c.gridHeight, terrain.getGridHeight()) << c.height;
        // Rescaling samples the image without smoothing: every sample keeps the grey.
        EXPECT_EQ(200, terrain.getSample(c.gridWidth - 1, c.gridHeight - 1)) << c.width;
    }
}

TEST(TerrainBase, SamplesAreTheLuminanceWithTheImagesTopRowLast)
{
    struct Case {
        Rgb colour;
        int sample;
    };
    // The expected greys match the usual weights 0.299, 0.587 and 0.114, rounded: 255 x 0.587 =
    // 149.7 gives 150.
    const Case cases[] = {{{255, 255, 255}, 255}, {{0, 0, 0}, 0}, {{255, 0, 0}, 76}, {{0, 255, 0}, 150}, {{0, 0, 255}, 29}};
    TempDir directory;
    for (const Case& c : cases) {
        // 5 x 3 already has the form of a grid (4 + 1 and 2 + 1), so no rescaling can drop the one
        // pixel that differs.
        const std::string path = writeImage(directory, "map.bmp", 5, 3, {10, 10, 10}, c.colour);
        TerrainBase terrain;
        ASSERT_TRUE(terrain.loadHeightmap(path));
        EXPECT_EQ(c.sample, terrain.getSample(0, terrain.getGridHeight() - 1));
        EXPECT_EQ(10, terrain.getSample(0, 0));
    }
}

TEST(TerrainBase, UnreadableImageIsAnError)
{
    TempDir directory;
    testsupport::writeFile(directory.file("broken.png"), "not an image");
    LogCapture capture;
    TerrainBase terrain;
    EXPECT_FALSE(terrain.loadHeightmap(directory.file("broken.png")));
    // The text stops at the opening bracket, because the reason that follows is not fixed by this
    // test.
    EXPECT_EQ(1, capture.countContaining("Heightmap loading: Can't load '" + directory.file("broken.png") + "' ("));
    // A terrain that has not held a grid reports -1, while a refused allocation leaves 0, as the
    // next test shows.
    EXPECT_EQ(-1, terrain.getGridWidth());
}

TEST(TerrainBase, ScaleGivesSpacingAndExtents)
{
    TerrainBase terrain;
    ASSERT_TRUE(terrain.allocateHeights(257, 129));
    terrain.setScale(1024, 256, 255);
    // 257 samples have 256 gaps, so 1024 / 256 = 4, and 256 / 128 = 2 in the other direction. The
    // height scale is the full height over the largest grey, 255 / 255.
    EXPECT_DOUBLE_EQ(4.0, terrain.getSpacingX());
    EXPECT_DOUBLE_EQ(2.0, terrain.getSpacingY());
    EXPECT_NEAR(1.0, terrain.getHeightScale(), 1e-6);
    const GLVector3<double> extents = terrain.getExtents();
    EXPECT_DOUBLE_EQ(1024.0, extents.x);
    EXPECT_DOUBLE_EQ(256.0, extents.y);
    EXPECT_NEAR(255.0, extents.z, 1e-4);

    // One sample makes no cell to interpolate in, so the size is refused. The earlier grid is gone
    // afterwards, and reading a sample gives 0.
    EXPECT_FALSE(terrain.allocateHeights(1, 5));
    EXPECT_EQ(0, terrain.getGridWidth());
    EXPECT_EQ(0, terrain.getSample(0, 0));
}

// A 3 x 3 grid with spacing 10 and height scale 0.5:
//   row 2:  0  40  80
//   row 1: 20  60 100
//   row 0: 40  80 120
class BilinearHeight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTerrain.allocateHeights(3, 3));
        // The first line is row 0, so the rows stand here in the opposite order to the drawing
        // above.
        const int samples[3][3] = {{40, 80, 120}, {20, 60, 100}, {0, 40, 80}};
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x)
                mTerrain.setSample(x, y, samples[y][x]);
        }
        // 20 over 2 gaps is a spacing of 10, and 127.5 / 255 is the height scale 0.5.
        mTerrain.setScale(20, 20, 127.5);
    }
    FilledTerrain mTerrain;
};

TEST_F(BilinearHeight, HeightsBetweenAndOnTheSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x, y;
        double expected;
    };
    // In the first cell the four samples 40, 80, 20 and 60 average 50, times 0.5 is 25. Beyond the
    // last column or row the edge sample is repeated, but left of column 0 the neighbour counts as
    // 0: halfway between 0 and 40 is 20, times 0.5 is 10. The last four inputs cannot be converted
    // to an int with a defined result, and must give 0.
    const Case cases[] = {
        {"origin", 0, 0, 20},
        {"sample (1, 1)", 10, 10, 30},
        {"far corner", 20, 20, 40},
        {"middle of the first cell", 5, 5, 25},
        {"along x", 15, 0, 50},
        {"past the last column keeps the edge", 25, 0, 60},
        {"past the last row keeps the edge", 10, 27, 20},
        {"half a cell left falls towards 0", -5, 0, 10},
        {"far left", -500, 0, 0},
        {"not a number", nan, 5, 0},
        {"infinite", 5, infinity, 0},
        {"minus infinity", -infinity, 5, 0},
        {"beyond any int", 1e300, -1e300, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, mTerrain.getHeight(c.x, c.y), 1e-4) << c.name;
}

TEST_F(BilinearHeight, HelpersWithAndWithoutTerrain)
{
    EXPECT_DOUBLE_EQ(0.0, getTerrainHeight(nullptr, 5, 5));
    EXPECT_NEAR(25.0, getTerrainHeight(&mTerrain, 5, 5), 1e-4);

    // Only x and y are pulled into the range 0 to 20. The height stays as it was, even when it is
    // negative.
    GLVector3<double> point(-3, 25, 7);
    clampToTerrain(&mTerrain, point);
    EXPECT_EQ(GLVector3<double>(0, 20, 7), point);
    point = GLVector3<double>(21, -1, -7);
    clampToTerrain(&mTerrain, point);
    EXPECT_EQ(GLVector3<double>(20, 0, -7), point);

    EXPECT_EQ(GLVector3<double>(), getTerrainExtents(nullptr));
}

TEST(TerrainBase, LoadsTheMapsHeightmapAndScale)
{
    TempDir directory;
    MapParams map;
    // A 4 x 4 image becomes a 5 x 5 grid, so 80 / 4 = 20 and 40 / 4 = 10 are the spacings, and
    // (80, 40) is the far corner.
    map.heightmap_file = writeImage(directory, "height.bmp", 4, 4, {255, 255, 255}, {255, 255, 255});
    map.scalex = 80;
    map.scaley = 40;
    map.scalez = 255;

    EXPECT_FALSE(loadTerrainHeightmap(nullptr, map));
    TerrainBase terrain;
    ASSERT_TRUE(loadTerrainHeightmap(&terrain, map));
    EXPECT_EQ(5, terrain.getGridWidth());
    EXPECT_DOUBLE_EQ(20.0, terrain.getSpacingX());
    EXPECT_DOUBLE_EQ(10.0, terrain.getSpacingY());
    EXPECT_NEAR(255.0, terrain.getHeight(80, 40), 1e-3);
}

} // namespace
