// The game scene drawn for real: the scene viewer draws our models on the main map's sky box
// at a fixed camera on a display of the test's own, and a screenshot is compared with what
// the camera must see.

#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using testsupport::Rgb;
using testsupport::Screenshot;

namespace {

// The viewer's window and camera: 640 x 480 at the top left, eye (0, 0, 5) looking along
// +y, horizontal field of view 90 degrees.
const int kWidth = 640;
const int kHeight = 480;
const double kAspect = static_cast<double>(kWidth) / kHeight;

// The colour of an image at fractions (s, t) of its width and height, t from the top.
Rgb imageColour(SDL_Surface* image, double s, double t)
{
    const int x = std::min(image->w - 1, static_cast<int>(s * image->w));
    const int y = std::min(image->h - 1, static_cast<int>(t * image->h));
    const Uint8* const row = static_cast<const Uint8*>(image->pixels) + y * image->pitch;
    Uint32 pixel = 0;
    std::memcpy(&pixel, row + x * image->format->BytesPerPixel, image->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(pixel, image->format, &r, &g, &b);
    return Rgb{r, g, b};
}

// Where the view ray through a window pixel meets the front face of the sky cube (y = 10,
// x and z from -10 to 10), as fractions of the face image, t from its top row.
void skyFacePoint(int px, int py, double& s, double& t)
{
    const double ndcX = (px + 0.5) / kWidth * 2.0 - 1.0;
    const double ndcY = 1.0 - (py + 0.5) / kHeight * 2.0;
    const double x = 10.0 * ndcX;           // tan(45 degrees) = 1
    const double z = 10.0 * ndcY / kAspect;
    s = (x + 10.0) / 20.0;
    t = (10.0 - z) / 20.0;
}

std::map<std::string, int> readCounts(const std::string& path)
{
    std::map<std::string, int> counts;
    std::ifstream in(path);
    std::string name;
    int count = 0;
    while (in >> name >> count)
        counts[name] = count;
    return counts;
}

class SceneScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDisplay.isRunning()) << "no Xvfb of our own";
        mViewer = std::thread([this] {
            mResult = testsupport::runProgram(QTV_SCENE_VIEWER, {readyFile()},
                                              {"DISPLAY=" + mDisplay.name(), "SDL_VIDEODRIVER=x11",
                                               "SDL_VIDEO_WINDOW_POS=0,0", "APPDATA=" + mAppData.path()},
                                              testsupport::sourceDir());
        });
        for (int wait = 0; wait < 600 && !std::ifstream(readyFile()).good(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mShot = Screenshot::take(mDisplay.name());
        mCounts = readCounts(readyFile());
        testsupport::writeFile(readyFile() + ".done", "");
        mViewer.join();
    }

    std::string readyFile() const { return mAppData.file("ready"); }

    testsupport::OwnDisplay mDisplay{800, 600};
    testsupport::TempDir mAppData;
    std::thread mViewer;
    testsupport::ProgramResult mResult;
    Screenshot mShot;
    std::map<std::string, int> mCounts;
};

} // namespace

TEST_F(SceneScreenshot, ModelsStandWhereTheCameraSeesThemOnTheMapsSky)
{
    ASSERT_EQ(0, mResult.exitStatus) << mResult.standardError;
    ASSERT_EQ(800, mShot.width());

    // Every pass has parts of our models: the tree's leaf cards are masked, the rocket's
    // flame is translucent; the tank outside the view and the one behind the eye are culled.
    EXPECT_GT(mCounts["opaque"], 0);
    EXPECT_GT(mCounts["masked"], 0);
    EXPECT_GT(mCounts["translucent"], 0);

    SDL_Surface* const sky = IMG_Load((testsupport::sourceDir() + "/data/textures/sky_day_front.png").c_str());
    ASSERT_NE(nullptr, sky);
    const auto skyAt = [&](int px, int py) {
        double s = 0.0;
        double t = 0.0;
        skyFacePoint(px, py, s, t);
        return imageColour(sky, s, t);
    };

    // Only sky above the models and at the left edge, where the tank outside the view would
    // stand if it were drawn.
    struct Spot {
        const char* what;
        int x;
        int y;
    };
    const Spot skySpots[] = {{"top left", 40, 30}, {"top middle", 320, 60}, {"top right", 600, 30},
                             {"left edge", 8, 200}, {"left edge low", 8, 300}};
    for (const Spot& spot : skySpots) {
        const Rgb seen = mShot.average(spot.x, spot.y, 2);
        const Rgb expected = skyAt(spot.x, spot.y);
        EXPECT_LE(testsupport::colourDistance(seen, expected), 24)
            << spot.what << ": seen " << seen.r << "," << seen.g << "," << seen.b << " sky " << expected.r << ","
            << expected.g << "," << expected.b;
    }

    // The bonus box straight ahead fills the middle with its brown crate, and the tank at
    // (-12, 30, 1) shows at its projection (x = 320 - 12 / 30 * 320, y = 240 + 4 / 30 * 320).
    const Rgb box = mShot.average(320, 240, 3);
    EXPECT_GT(testsupport::colourDistance(box, skyAt(320, 240)), 40);
    EXPECT_GT(box.r, box.b + 20) << box.r << "," << box.g << "," << box.b;
    const Rgb tank = mShot.average(192, 283, 2);
    EXPECT_GT(testsupport::colourDistance(tank, skyAt(192, 283)), 40) << tank.r << "," << tank.g << "," << tank.b;
    SDL_FreeSurface(sky);
}
