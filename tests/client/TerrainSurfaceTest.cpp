// The terrain's surface functions: rows of samples over normalised map coordinates, the
// footprint average, the layer weights, cell normals and the noise image.

#include "client/render/TerrainSurface.h"
#include "client/render/TerrainTexturing.h"
#include "tests/client/TerrainFixtures.h"
#include "tests/model/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using Layer = TerrainSurface::SurfaceLayer;
using Rgb = Layer::Rgb;

constexpr double kUnwritten = -7.0;

class ConstantNoise : public Function2D<double> {
public:
    explicit ConstantNoise(double level) : mLevel(level) {}
    void value(double, double, double& result) override { result = mLevel; }

private:
    double mLevel;
};

// The samples a row function wrote, with a sentinel behind them to catch any extra one.
int writtenSamples(const std::vector<double>& row)
{
    int count = 0;
    while (count < static_cast<int>(row.size()) && row[count] != kUnwritten)
        ++count;
    for (size_t i = count; i < row.size(); ++i)
        EXPECT_EQ(row[i], kUnwritten) << "sample " << i << " written after a gap";
    return count;
}

} // namespace

TEST(TerrainRows, EveryRowFunctionWritesOneSamplePerPixelUpToTheFarEdge)
{
    // The heights rise by one step per column, so the last sample must read the last column.
    TestTerrain<TerrainBase> terrain(33, 33);
    terrain.fill([](int x, int) { return 4 * x + 2; });
    Layer::HeightFunction height(&terrain);
    Layer::SlopeFunction slope(&terrain);
    TerrainWeightFunction weight(&terrain, {0, 1, 0, 1, 0, 1, 0, 1, 0});
    Layer::TerrainConstantColorFunction colour(Rgb{0.2, 0.4, 0.6});

    for (const int width : {2, 10, 12, 19, 21, 33, 100, 200, 500}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const double step = 1.0 / (width - 1);
        for (Function2D<double>* function : std::initializer_list<Function2D<double>*>{&height, &slope, &weight}) {
            std::vector<double> row(static_cast<size_t>(width) + 5, kUnwritten);
            function->evaluateRow(0.0, 1.0, 0.5, step, step, row);
            EXPECT_EQ(writtenSamples(row), width);
        }
        std::vector<double> row(static_cast<size_t>(width) + 5, kUnwritten);
        height.evaluateRow(0.0, 1.0, 0.5, step, step, row);
        // With a footprint of at most one cell the last sample is the last column itself;
        // wider ones still rise to the far edge.
        if (width >= 33)
            EXPECT_NEAR(row[width - 1], (4 * 32 + 2) / 255.0, 1e-12);
        else
            EXPECT_GT(row[width - 1], row[width - 2]);

        std::vector<Rgb> colours(static_cast<size_t>(width) + 3, Rgb{-1, -1, -1});
        colour.evaluateRow(0.0, 1.0, 0.5, step, step, colours);
        EXPECT_DOUBLE_EQ(colours[width - 1].g, 0.4);
        EXPECT_DOUBLE_EQ(colours[width].g, -1);
    }
}

TEST(TerrainRows, EmptyRangesWriteNothing)
{
    EXPECT_EQ(rowSampleCount(0.5, 0.4, 0.1), 0);
    EXPECT_EQ(rowSampleCount(0.0, 1.0, 0.0), 0);
    EXPECT_EQ(rowSampleCount(0.0, 1.0, -0.1), 0);
    EXPECT_EQ(rowSampleCount(0.3, 0.3, 0.1), 1);
}

TEST(TerrainRows, FootprintAverageOfAConstantFieldStaysConstantUpToTheBorder)
{
    TestTerrain<TerrainBase> terrain(17, 9);
    terrain.fill([](int, int) { return 153; });
    Layer::HeightFunction height(&terrain);

    // Footprints from half a cell to several cells wide, on the border rows and in between.
    for (const double cells : {0.5, 1.0, 3.0, 7.5}) {
        for (const double y : {0.0, 0.01, 0.5, 1.0}) {
            SCOPED_TRACE("footprint " + std::to_string(cells) + " cells, row " + std::to_string(y));
            const double step = cells / 16.0;
            std::vector<double> row;
            height.evaluateRow(0.0, 1.0, y, step, cells / 8.0, row);
            ASSERT_EQ(static_cast<int>(row.size()), rowSampleCount(0.0, 1.0, step));
            for (const double value : row)
                EXPECT_NEAR(value, 153 / 255.0, 1e-12);
        }
    }
}

TEST(TerrainRows, FootprintAtTheGridSpacingReturnsTheCellsOwnValues)
{
    TestTerrain<TerrainBase> terrain(9, 5);
    terrain.fill([](int x, int y) { return (x * 37 + y * 91) % 256; });
    Layer::HeightFunction height(&terrain);
    for (int r = 0; r < 5; ++r) {
        std::vector<double> row;
        height.evaluateRow(0.0, 1.0, r / 4.0, 1.0 / 8, 1.0 / 4, row);
        ASSERT_EQ(row.size(), 9u);
        for (int x = 0; x < 9; ++x)
            EXPECT_NEAR(row[x], terrain.getSample(x, r) / 255.0, 1e-9) << "column " << x << " row " << r;
    }
}

TEST(TerrainNormals, FlatGroundIsUpAndTheBorderUsesOneSpacing)
{
    TestTerrain<TerrainBase> terrain(5, 5, 2.0, 2.0);
    terrain.fill([](int, int) { return 10; });
    const GLVector3<double> flat = terrainCellNormal(terrain, 2, 2);
    EXPECT_DOUBLE_EQ(flat.z, 1.0);
    Layer::SlopeFunction slope(&terrain);
    EXPECT_DOUBLE_EQ(slope.cellValue(0, 0), 0.0);

    // A ramp of one height unit per two world units in x: 45 degrees is not reached, the
    // normal leans back by atan(1/2) inside and on the border alike.
    terrain.fill([](int x, int) { return 10 + x; });
    for (const int column : {0, 2, 4}) {
        const GLVector3<double> n = terrainCellNormal(terrain, 2, column);
        EXPECT_NEAR(n.x / n.z, -0.5 * terrain.getHeightScale(), 1e-9) << "column " << column;
        EXPECT_NEAR(n.y, 0.0, 1e-12);
    }
}

TEST(TerrainWeights, CoverageNoiseAndDomain)
{
    // Domain heights 0.2..0.8 and slopes 0..0.5; full heights 0.4..0.6, slopes 0..0.5.
    const TerrainWeightFunction::Coverage base{0.2, 0.8, 0.0, 0.5, 0.4, 0.6, 0.0, 0.5, 0.0};
    struct Case {
        int heightByte;
        double noiseAmount;
        double expected;
    };
    const Case cases[] = {
        {128, 0.0, 1.0},                       // inside the full range
        {128, 1.0, 0.25},                      // noise alone
        {128, 0.5, 0.5 * 1.0 + 0.5 * 0.25},    // half and half
        {77, 0.0, (77 / 255.0 - 0.2) / 0.2},   // on the rising edge
        {179, 0.0, (0.8 - 179 / 255.0) / 0.2}, // on the falling edge
        {20, 1.0, 0.0},                        // below the domain, whatever the noise
        {230, 0.5, 0.0},                       // above it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height byte " + std::to_string(c.heightByte) + " noise " + std::to_string(c.noiseAmount));
        TestTerrain<TerrainBase> terrain(9, 9);
        terrain.fill([&](int, int) { return c.heightByte; });
        TerrainWeightFunction::Coverage coverage = base;
        coverage.noiseAmount = c.noiseAmount;
        TerrainWeightFunction weight(&terrain, coverage);
        weight.setNoise(CountedPtr<Function2D<double>>(new ConstantNoise(0.25)));
        std::vector<double> row;
        weight.evaluateRow(0.0, 1.0, 0.5, 0.125, 0.125, row);
        ASSERT_EQ(row.size(), 9u);
        for (const double value : row)
            EXPECT_NEAR(value, c.expected, 1e-9);
    }
}

TEST(TerrainNoise, MissingImageIsZeroAndTheImageRepeatsFifteenTimes)
{
    ExternalNoise missing("no_such_noise_image.png");
    double value = 1.0;
    missing.value(0.3, 0.7, value);
    EXPECT_EQ(value, 0.0);

    // A 2 x 2 grey image: one bright pixel at the origin.
    SDL_Surface* image = createTerrainSurface(2, 2);
    ASSERT_NE(image, nullptr);
    const Uint32 grey = 0xFF404040u;
    const Uint32 white = 0xFFFFFFFFu;
    Uint32* pixels = static_cast<Uint32*>(image->pixels);
    pixels[0] = white;
    pixels[1] = grey;
    pixels[image->pitch / 4] = grey;
    pixels[image->pitch / 4 + 1] = grey;
    const std::string path = ::testing::TempDir() + "terrain_noise_test.bmp";
    ASSERT_EQ(SDL_SaveBMP(image, path.c_str()), 0);
    SDL_FreeSurface(image);

    ExternalNoise noise(path);
    ASSERT_TRUE(noise.hasImage());
    double origin = 0.0;
    double repeated = 0.0;
    double between = 0.0;
    noise.value(0.0, 0.0, origin);
    noise.value(2.0 / 15, 1.0 / 15, repeated);
    noise.value(0.25 / 15, 0.0, between);
    EXPECT_DOUBLE_EQ(origin, 1.0);
    EXPECT_NEAR(repeated, 1.0, 1e-6);
    // Half a pixel to the right: halfway between white and grey.
    EXPECT_NEAR(between, (1.0 + 0x40 / 255.0) / 2, 1e-9);
    std::remove(path.c_str());
}

TEST(TerrainTiles, TilesAreRescaledToTheirPixelSizeAndAMissingOneIsLeftOut)
{
    SDL_Surface* image = createTerrainSurface(8, 4);
    ASSERT_NE(image, nullptr);
    const std::string path = ::testing::TempDir() + "terrain_tile_test.bmp";
    ASSERT_EQ(SDL_SaveBMP(image, path.c_str()), 0);
    SDL_FreeSurface(image);

    struct Case {
        int pixelWidth;
        int pixelHeight;
        int width;
        int height;
    };
    for (const Case& c : {Case{0, 0, 8, 4}, Case{16, 16, 16, 16}, Case{4, -1, 4, 4}}) {
        const CountedPtr<TileImage> tile = loadTileImage(c.pixelWidth, c.pixelHeight, 12.0, 6.0, path);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->getPixelWidth(), c.width);
        EXPECT_EQ(tile->getPixelHeight(), c.height);
        EXPECT_EQ(tile->getMetresWidth(), 12.0);
    }
    std::remove(path.c_str());

    LogCapture log;
    const int threshold = gLog.threshold();
    gLog.setThreshold(Log::kDebug);
    EXPECT_FALSE(loadTileImage(16, 16, 4, 4, path));
    gLog.setThreshold(threshold);
    EXPECT_EQ(log.countContaining("D "), 1);
    EXPECT_EQ(log.countContaining("Can't load tile image '" + path + "'!"), 1);
}
