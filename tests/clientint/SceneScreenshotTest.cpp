// The game scene drawn for real: the scene viewer draws our models on the main map's sky box
// (and, in the second scene, its terrain) at a fixed camera on a display of the test's own,
// and a screenshot is compared with what the camera must see.

#include "support/ClientProcess.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

using testsupport::Rgb;
using testsupport::Screenshot;

namespace {

// The viewer's window: 640 x 480 at the top left of the screen.
const int kWidth = 640;
const int kHeight = 480;
const double kAspect = static_cast<double>(kWidth) / kHeight;

// A sky face image, read with SDL like the game reads it.
class SkyImage {
public:
    explicit SkyImage(const std::string& name)
        : mImage(IMG_Load((testsupport::sourceDir() + "/data/textures/" + name).c_str()))
    {
    }
    ~SkyImage() { SDL_FreeSurface(mImage); }
    bool loaded() const { return mImage != nullptr; }

    // The colour where the view ray through a window pixel meets the face straight ahead of
    // a camera looking horizontally with the horizontal field of view. Across the face
    // image s runs to the right of the view and t downwards from the image's top row.
    Rgb seenAt(int px, int py, double fovxDegrees) const
    {
        const double tanHalf = std::tan(fovxDegrees * M_PI / 360.0);
        const double right = ((px + 0.5) / kWidth * 2.0 - 1.0) * tanHalf;
        const double up = (1.0 - (py + 0.5) / kHeight * 2.0) * tanHalf / kAspect;
        // The face lies 10 ahead, from -10 to 10 in both directions.
        return colour((10.0 * right + 10.0) / 20.0, (10.0 - 10.0 * up) / 20.0);
    }

private:
    Rgb colour(double s, double t) const
    {
        const int x = std::min(mImage->w - 1, static_cast<int>(s * mImage->w));
        const int y = std::min(mImage->h - 1, static_cast<int>(t * mImage->h));
        const Uint8* const row = static_cast<const Uint8*>(mImage->pixels) + y * mImage->pitch;
        Uint32 pixel = 0;
        std::memcpy(&pixel, row + x * mImage->format->BytesPerPixel, mImage->format->BytesPerPixel);
        Uint8 r, g, b;
        SDL_GetRGB(pixel, mImage->format, &r, &g, &b);
        return Rgb{r, g, b};
    }

    SDL_Surface* mImage;
};

std::string describe(const Rgb& colour)
{
    return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
}

// The mean colour of the square of side 2 half + 1 about the point: llvmpipe may round a
// single pixel differently from one version to the next.
Rgb average(const Screenshot& shot, int x, int y, int half)
{
    int sum[3] = {0, 0, 0};
    int count = 0;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            const Rgb p = shot.pixel(x + dx, y + dy);
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
            ++count;
        }
    }
    return Rgb{sum[0] / count, sum[1] / count, sum[2] / count};
}

// Runs the viewer with its arguments, takes the screenshot once it has drawn, and lets it end.
class SceneScreenshot : public ::testing::Test {
protected:
    void view(const std::vector<std::string>& sceneArguments)
    {
        ASSERT_TRUE(mDisplay.ok()) << "no Xvfb of our own";
        std::vector<std::string> arguments = {readyFile()};
        arguments.insert(arguments.end(), sceneArguments.begin(), sceneArguments.end());
        std::vector<std::string> environment = {"DISPLAY=" + mDisplay.display(), "SDL_VIDEODRIVER=x11",
                                                "SDL_VIDEO_WINDOW_POS=0,0", "APPDATA=" + mAppData.path()};
        const std::vector<std::string> drawing = testsupport::drawingEnvironment();
        environment.insert(environment.end(), drawing.begin(), drawing.end());
        std::thread viewer([&] {
            mResult = testsupport::runProgram(QTV_SCENE_VIEWER, arguments, environment, testsupport::sourceDir());
        });
        testsupport::waitUntil([this] { return std::ifstream(readyFile()).good(); }, 30000);
        const bool captured = mShot.capture(mDisplay.display());
        std::ifstream counts(readyFile());
        std::string pass;
        int count = 0;
        while (counts >> pass >> count)
            mCounts[pass] = count;
        testsupport::writeFile(readyFile() + ".done", "");
        viewer.join();
        ASSERT_EQ(0, mResult.exitStatus) << mResult.standardError;
        ASSERT_TRUE(captured);
        ASSERT_EQ(800, mShot.width());
    }

    std::string readyFile() const { return mAppData.file("ready"); }

    testsupport::XvfbServer mDisplay{800, 600};
    testsupport::TempDir mAppData;
    testsupport::ProgramResult mResult;
    Screenshot mShot;
    std::map<std::string, int> mCounts;
};

struct Spot {
    const char* what;
    int x;
    int y;
};

} // namespace

// Eye (0, 0, 5) looking along +y, 90 degrees, no terrain: the front sky face fills the view.
TEST_F(SceneScreenshot, ModelsStandWhereTheCameraSeesThemOnTheMapsSky)
{
    view({});
    // Every pass has parts of our models: the tree's leaf cards are masked, the rocket's
    // flame is translucent.
    EXPECT_GT(mCounts["opaque"], 0);
    EXPECT_GT(mCounts["masked"], 0);
    EXPECT_GT(mCounts["translucent"], 0);

    const SkyImage sky("sky_day_front.png");
    ASSERT_TRUE(sky.loaded());
    // Only sky above the models, and at the left edge, where the tank outside the view
    // would stand if it were drawn.
    const Spot skySpots[] = {{"top left", 40, 30}, {"top middle", 320, 60}, {"top right", 600, 30},
                             {"left edge", 8, 200}, {"left edge low", 8, 300}};
    for (const Spot& spot : skySpots) {
        const Rgb seen = average(mShot, spot.x, spot.y, 2);
        const Rgb expected = sky.seenAt(spot.x, spot.y, 90.0);
        EXPECT_LE(colourDistance(seen, expected), 24)
            << spot.what << ": seen " << describe(seen) << ", sky " << describe(expected);
    }

    // The bonus box straight ahead fills the middle with its brown crate; the tank at
    // (-12, 30, 1) shows at its projection (320 - 12 / 30 * 320, 240 + 4 / 30 * 320).
    const Rgb box = average(mShot, 320, 240, 3);
    EXPECT_GT(colourDistance(box, sky.seenAt(320, 240, 90.0)), 40) << describe(box);
    EXPECT_GT(box.r, box.b + 20) << describe(box);
    const Rgb tank = average(mShot, 192, 283, 2);
    EXPECT_GT(colourDistance(tank, sky.seenAt(192, 283, 90.0)), 40) << describe(tank);
}

// Eye (-400, 512, 120) outside the map looking along +x at 60 degrees: the right sky face
// above, the terrain's edge below the horizon, the fog rings over the land around the map
// at the bottom, and a bonus box at (-360, 512, 115) in front of it all.
TEST_F(SceneScreenshot, TheTerrainAndTheFogAroundTheMapLieUnderTheSky)
{
    view({"terrain"});
    EXPECT_GT(mCounts["opaque"], 0);

    const SkyImage sky("sky_day_right.png");
    ASSERT_TRUE(sky.loaded());
    const Spot skySpots[] = {{"top left", 40, 30}, {"top middle", 320, 60}, {"top right", 600, 30}};
    for (const Spot& spot : skySpots) {
        const Rgb seen = average(mShot, spot.x, spot.y, 2);
        const Rgb expected = sky.seenAt(spot.x, spot.y, 60.0);
        EXPECT_LE(colourDistance(seen, expected), 24)
            << spot.what << ": seen " << describe(seen) << ", sky " << describe(expected);
    }

    // The map's land just under the horizon is not sky.
    const Rgb land = average(mShot, 160, 285, 2);
    EXPECT_GT(colourDistance(land, sky.seenAt(160, 285, 60.0)), 30) << describe(land);

    // 40 ahead and 5 below the eye: 240 + 5 / 40 / tan(30 degrees) * 4 / 3 * 240 = 309.
    const Rgb box = average(mShot, 320, 309, 2);
    EXPECT_GT(box.r, box.b + 20) << describe(box);

    // The map's border seen from outside is the cut face of the ground hanging from it: earth,
    // not the border's texels stretched down into pale streaks.
    for (const int y : {330, 360, 400}) {
        const Rgb face = average(mShot, 320, y, 3);
        EXPECT_GT(face.r, face.b + 20) << "y " << y << ": " << describe(face);
        EXPECT_LT(face.r, 160) << "y " << y << ": " << describe(face);
    }

    // The rings mix the light fog colour into the ground around the map, up to a nearly
    // even light grey at the bottom of the view.
    const Rgb fog = average(mShot, 320, 470, 3);
    EXPECT_LE(std::abs(fog.r - fog.b), 10) << describe(fog);
    EXPECT_GE(fog.r, 180) << describe(fog);
    EXPECT_LE(fog.r, 215) << describe(fog);
}
