// The terrain's texture images built from its surface layers: the global colour, the order
// of the detail layers, the mix map and the detail texture.

#include "client/render/TerrainTexturing.h"
#include "foundation/SurfaceHelpers.h"
#include "tests/client/TerrainFixtures.h"
#include "tests/model/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using Layer = TerrainSurface::SurfaceLayer;
using Rgb = Layer::Rgb;

// Gives a whole row the same weight whatever its position, so the expected blends below follow
// from the layers' weights alone.
class ConstantWeight : public Function2D<double> {
public:
    explicit ConstantWeight(double weight) : mWeight(weight) {}
    void evaluateRow(double xFrom, double xTo, double, double stepX, double, std::vector<double>& output) override
    {
        // The same count the real row functions are held to: steps of 0.125 from 0 to 1 give 9
        // samples, and an empty range gives 0, so nothing is written.
        const int count = rowSampleCount(xFrom, xTo, stepX);
        // The buffer grows but never shrinks; in a longer one, the samples behind count stay as
        // the caller left them.
        if (static_cast<int>(output.size()) < count)
            output.resize(static_cast<size_t>(count));
        std::fill(output.begin(), output.begin() + count, mWeight);
    }

private:
    double mWeight;
};

// Lets a unique_ptr release surfaces through SDL. It skips the deleter for null, so a failed build
// can be held and tested like any other result.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The channels are widened to int so that whole pixels compare as arrays and a failed check prints
// numbers instead of characters.
std::array<int, 4> pixelAt(SDL_Surface* surface, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    getPixel(surface, x, y, r, g, b, a);
    return {r, g, b, a};
}

// A square, opaque tile of one grey. Its size in pixels and its period in metres are independent,
// which the ordering test needs. The surface is handed to the TileImage and not freed here.
CountedPtr<TileImage> greyTile(int pixels, double metres, int grey)
{
    SDL_Surface* const image = createTerrainSurface(pixels, pixels);
    SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, Uint8(grey), Uint8(grey), Uint8(grey), 255));
    return CountedPtr<TileImage>(new TileImage(image, metres, metres));
}

// The local pointer ends with the call, so the returned reference is good only while the surface
// holds the layer. Leaving out the tile gives a layer that the detail functions pass over.
Layer& addLayer(TerrainSurface& surface, double weight, const Rgb& colour, CountedPtr<TileImage> tile = {})
{
    const CountedPtr<Layer> layer = surface.addLayer();
    layer->setWeightFunction(CountedPtr<Function2D<double>>(new ConstantWeight(weight)));
    layer->setColorFunction(CountedPtr<Function2D<Rgb>>(new Layer::TerrainConstantColorFunction(colour)));
    layer->setTile(tile);
    return *layer;
}

} // namespace

TEST(TerrainGlobalTexture, EveryPixelUpToTheFarEdgesGetsTheLayersColour)
{
    // A real weight over a real terrain, so that the rows go through the footprint average.
    TestTerrain<TerrainBase> terrain(33, 33);
    // Heights of 60 to 62 keep the ground slightly uneven but well inside the coverage range, so
    // the layer has weight at every pixel.
    terrain.fill([](int x, int y) { return 60 + (x + y) % 3; });
    TerrainSurface surface;
    const CountedPtr<Layer> layer = surface.addLayer();
    layer->setWeightFunction(CountedPtr<Function2D<double>>(new TerrainWeightFunction(&terrain, {0, 1, 0, 1, 0, 1, 0, 1, 0})));
    layer->setColorFunction(CountedPtr<Function2D<Rgb>>(new Layer::TerrainConstantColorFunction(Rgb{0.4, 0.6, 0.2})));

    // Sizes on both sides of the 33 samples: at 10 pixels a pixel step spans 32 / 9, about 3.6
    // cells, at 500 only about 0.06.
    for (const int width : {10, 12, 19, 21, 100, 200, 500}) {
        SCOPED_TRACE("width " + std::to_string(width));
        // Not square, so that mixing up width and height would show: 10 gives 6 rows, 500 gives
        // 251.
        const int height = width / 2 + 1;
        const Surface image(buildGlobalSurface(surface, width, height));
        ASSERT_TRUE(image);
        // The layer's colour times 255: 0.4 gives 102, 0.6 gives 153 and 0.2 gives 51. With a
        // single layer its weight cancels out.
        const std::array<int, 4> expected = {102, 153, 51, 255};
        // The last column and row are where a rounded step could lose a sample, hence the far
        // corners next to the origin and the middle.
        for (const auto& corner : {std::make_pair(0, 0), std::make_pair(width - 1, 0), std::make_pair(0, height - 1),
                                   std::make_pair(width - 1, height - 1), std::make_pair(width / 2, height / 2)})
            EXPECT_EQ(pixelAt(image.get(), corner.first, corner.second), expected)
                << "at " << corner.first << ", " << corner.second;
    }
}

TEST(TerrainGlobalTexture, ColoursBlendByWeightAndUncoveredGroundIsBlack)
{
    TerrainSurface blended;
    addLayer(blended, 1.0, Rgb{1.0, 0.0, 0.0});
    addLayer(blended, 3.0, Rgb{0.0, 0.0, 1.0});
    const Surface mixed(buildGlobalSurface(blended, 4, 4));
    // Weights are divided by their sum, 4, and the result is cut off, not rounded: 255 / 4 = 63.75
    // gives 63 and 3 x 255 / 4 = 191.25 gives 191.
    EXPECT_EQ(pixelAt(mixed.get(), 3, 3), (std::array<int, 4>{63, 0, 191, 255}));

    TerrainSurface bare;
    // The weights sum to zero here, so there is nothing to divide by; the white must not show and
    // the pixel must still be opaque.
    addLayer(bare, 0.0, Rgb{1.0, 1.0, 1.0});
    const Surface black(buildGlobalSurface(bare, 4, 4));
    EXPECT_EQ(pixelAt(black.get(), 2, 1), (std::array<int, 4>{0, 0, 0, 255}));

    // A single column cannot reach from one edge of the map to the other, so this width is refused
    // with null.
    EXPECT_EQ(buildGlobalSurface(bare, 1, 4), nullptr);
}

TEST(TerrainMixMap, TheFourFinestTilesGetChannelsAndTheRestIsSpreadOverThem)
{
    TerrainSurface surface;
    // Tile periods in metres, in map order; without a tile a layer takes no part.
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 16, 0));
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 4, 0));
    addLayer(surface, 1.0, Rgb{});
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 8, 0));
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 32, 0));
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 2, 0));
    // Has the same period as the 4 pixel tile of 8 metres but comes later in map order, so the tie
    // below is settled by image size and not by position.
    addLayer(surface, 1.0, Rgb{}, greyTile(2, 8, 0));

    const std::vector<SurfaceLayerPtr> ordered = orderDetailLayers(surface);
    ASSERT_EQ(ordered.size(), 6u);
    const double periods[] = {2, 4, 8, 8, 16, 32};
    for (size_t i = 0; i < ordered.size(); ++i)
        EXPECT_EQ(ordered[i]->getTile()->getMetresWidth(), periods[i]) << "place " << i;
    // Equal periods: the smaller image first.
    EXPECT_EQ(ordered[2]->getTile()->getPixelWidth(), 2);

    // Six equal weights: each channel gets its own sixth and a quarter of the last two.
    const Surface six(buildMixSurface(ordered, 5, 3));
    ASSERT_TRUE(six);
    // Each weight is 1 of 6. The two coarsest layers are spread over four channels, adding 2 / 4 =
    // 0.5 to each, so 1.5 x 255 / 6 = 63.75. The 0.1 keeps rounding from pushing a whole number
    // below itself before the cut; here the share is 63.
    const int share = static_cast<int>((1.0 + 0.5) * 255 / 6 + 0.1);
    // Colour channels are stored halfway towards 255, so 63 becomes (63 + 255) / 2 = 159, while
    // alpha keeps the plain 63.
    EXPECT_EQ(pixelAt(six.get(), 4, 2),
              (std::array<int, 4>{(share + 255) / 2, (share + 255) / 2, (share + 255) / 2, share}));

    // One layer: full weight in red, the missing channels at nothing.
    const std::vector<SurfaceLayerPtr> single(ordered.begin(), ordered.begin() + 1);
    const Surface one(buildMixSurface(single, 5, 3));
    // The same storage explains these values: nothing becomes 255 / 2 = 127 in green and blue but
    // stays 0 in alpha.
    EXPECT_EQ(pixelAt(one.get(), 0, 0), (std::array<int, 4>{255, 127, 127, 0}));

    EXPECT_EQ(buildMixSurface({}, 5, 3), nullptr);
    EXPECT_EQ(buildMixSurface(ordered, 1, 3), nullptr);
}

TEST(TerrainDetailTexture, TilesBecomeGreyChannelsOfTheLargestSize)
{
    TerrainSurface surface;
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 16, 100));
    // The periods match, so the smaller image comes first: grey 100 goes to red and grey 200 to
    // green.
    addLayer(surface, 1.0, Rgb{}, greyTile(8, 16, 200));
    std::pair<double, double> tileSize;
    const Surface detail(buildDetailSurface(orderDetailLayers(surface), tileSize));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->w, 8);
    EXPECT_EQ(detail->h, 8);
    EXPECT_EQ(tileSize, std::make_pair(16.0, 16.0));
    // Greys are halved towards 255, giving 177 and 227; channels without a tile are 255. The far
    // corner also shows that the 4 pixel tile was stretched over all 8 pixels.
    EXPECT_EQ(pixelAt(detail.get(), 7, 7), (std::array<int, 4>{(100 + 255) / 2, (200 + 255) / 2, 255, 255}));
}

TEST(TerrainDetailTexture, TilesOfDifferentPeriodsMakeNoDetailTexture)
{
    TerrainSurface surface;
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 16, 100));
    addLayer(surface, 1.0, Rgb{}, greyTile(4, 8, 100));
    // Has to exist before the build, since it can count only what is logged while it is there.
    LogCapture log;
    std::pair<double, double> tileSize;
    // One texture repeats with one period, so tiles of 16 and 8 metres cannot share it; the result
    // is null and a single error is logged.
    EXPECT_EQ(buildDetailSurface(orderDetailLayers(surface), tileSize), nullptr);
    EXPECT_EQ(log.countContaining("E "), 1);
    EXPECT_EQ(log.countContaining("Wrong terrain tileset - try to make periods of all tiles equal."), 1);
}
