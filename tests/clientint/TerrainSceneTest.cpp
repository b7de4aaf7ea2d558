// The main map's terrain drawn with OpenGL from a fixed camera and checked by its pixels:
// textured ground below the horizon, the sky above it.

#include "client/render/VisualTerrain.h"
#include "tests/model/LogCapture.h"
#include "tests/support/ClientProcess.h"
#include "tests/support/TerrainScene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Rgb {
    int r;
    int g;
    int b;
};

Rgb pixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

bool isSky(const Rgb& pixel)
{
    return std::abs(pixel.r - TerrainScene::kSkyRed) <= 2 && std::abs(pixel.g - TerrainScene::kSkyGreen) <= 2
        && std::abs(pixel.b - TerrainScene::kSkyBlue) <= 2;
}

// Saved beside the test's temporary files, to look at when the test fails.
void saveScreenshot(const std::vector<uint8_t>& pixels, int width, int height, const std::string& name)
{
    const std::string path = ::testing::TempDir() + name;
    FILE* const file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; --y)
        std::fwrite(&pixels[static_cast<size_t>(y) * width * 3], 1, static_cast<size_t>(width) * 3, file);
    std::fclose(file);
    std::printf("screenshot: %s\n", path.c_str());
}

} // namespace

TEST(TerrainScene, MainMapShowsTexturedGroundBelowTheHorizonAndSkyAbove)
{
    // A display of the test's own: no other test's window comes and goes on it.
    testsupport::XvfbServer display(320, 240);
    ASSERT_TRUE(display.ok());
    setenv("DISPLAY", display.display().c_str(), 1);
    LogCapture log;
    const int threshold = gLog.threshold();
    gLog.setThreshold(Log::kDebug);
    TerrainScene scene;
    ASSERT_TRUE(scene.open(320, 240)) << scene.getError();
    ASSERT_TRUE(scene.loadMap("green_valley.xml")) << scene.getError();
    gLog.setThreshold(threshold);

    VisualTerrain* const terrain = scene.getTerrain();
    ASSERT_NE(terrain, nullptr);
    for (const char* made : {"Terrain global texture successfully created.",
                             "Terrain mixmap textures were successfully created.",
                             "Terrain detail textures were successfully created."})
        EXPECT_EQ(log.countContaining(made), 1) << made;
    EXPECT_TRUE(log.problems().empty()) << log.problems().front();
    ASSERT_TRUE(terrain->getLightmap());
    EXPECT_NE(terrain->getLightmap()->getPayload()->id, 0u);

    // From the south-west corner of the valley over the meadows towards its far side, level
    // with the eye: the ground fills the lower half, the sky the upper.
    const double ground = terrain->getHeight(300, 300);
    scene.getCamera().setPose(GLVector3<double>(300, 300, ground + 12), GLVector3<double>(700, 700, ground + 12),
                              GLVector3<double>(0, 0, 1));
    scene.renderFrame();
    const std::vector<uint8_t> pixels = scene.readPixels();
    const int width = scene.getWidth();
    const int height = scene.getHeight();

    int skyAbove = 0;
    int skyBelow = 0;
    int green = 0;
    int samples = 0;
    for (int x = 4; x < width; x += 8) {
        for (int y = height - 20; y < height; y += 4)
            skyAbove += isSky(pixelAt(pixels, width, x, y));
        for (int y = 0; y < height / 4; y += 4) {
            const Rgb pixel = pixelAt(pixels, width, x, y);
            ++samples;
            skyBelow += isSky(pixel);
            green += pixel.g > pixel.r && pixel.g > pixel.b && pixel.g > 30;
        }
    }
    const int skySamples = (width / 8) * 5;
    const bool looksRight = skyAbove == skySamples && skyBelow == 0 && green * 10 >= samples * 8;
    if (!looksRight)
        saveScreenshot(pixels, width, height, "terrain_scene.ppm");
    EXPECT_EQ(skyAbove, skySamples) << "the sky is covered near the top of the view";
    EXPECT_EQ(skyBelow, 0) << "holes in the ground";
    EXPECT_GE(green * 10, samples * 8) << "the valley's meadows are not green: " << green << " of " << samples;
}
