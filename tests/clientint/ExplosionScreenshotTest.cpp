// An explosion drawn for real: the explosion viewer starts one of the game's explosions left
// of the middle of its view on a display of the test's own, and a screenshot shows fire there
// and nothing elsewhere.

#include "support/ClientProcess.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

using testsupport::Rgb;
using testsupport::Screenshot;

TEST(ExplosionScreenshot, ExplosionShowsWhereItWasStarted)
{
    testsupport::XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok()) << "no Xvfb of our own";
    testsupport::TempDir appData;
    const std::string ready = appData.file("ready");
    testsupport::ProgramResult result;
    // Type 2, the rocket blast, 30 m ahead and 8 m to the left of the eye at (0, 0, 5): the
    // window's x = 320 - 8 / 30 x 320, about 235.
    std::vector<std::string> environment = {"DISPLAY=" + display.display(), "SDL_VIDEODRIVER=x11",
                                            "SDL_VIDEO_WINDOW_POS=0,0", "APPDATA=" + appData.path()};
    const std::vector<std::string> drawing = testsupport::drawingEnvironment();
    environment.insert(environment.end(), drawing.begin(), drawing.end());
    std::thread viewer([&] {
        result = testsupport::runProgram(QTV_EXPLOSION_VIEWER, {ready, "2", "-8", "30", "5"}, environment,
                                         testsupport::sourceDir());
    });
    // The picture stands still and has been shown twice once the ready file is there.
    testsupport::waitUntil([&ready] { return std::ifstream(ready).good(); }, 30000);
    const Screenshot shot = Screenshot::take(display.display());
    std::map<std::string, int> counts;
    {
        std::ifstream in(ready);
        std::string name;
        int count = 0;
        while (in >> name >> count)
            counts[name] = count;
    }
    testsupport::writeFile(ready + ".done", "");
    viewer.join();

    ASSERT_EQ(0, result.exitStatus) << result.standardError;
    ASSERT_EQ(800, shot.width());
    // The blast and its smoke, which starts after 0.3 s.
    EXPECT_EQ(2, counts["explosions"]);
    EXPECT_GT(counts["particles"], 20);

    const Rgb black{0, 0, 0};
    // Fire about the blast: bright, warm pixels.
    int fire = 0;
    for (int y = 140; y < 340; ++y) {
        for (int x = 135; x < 335; ++x) {
            const Rgb p = shot.pixel(x, y);
            if (p.r > 120 && p.r >= p.b)
                ++fire;
        }
    }
    EXPECT_GT(fire, 400) << "no fire about the blast";
    // Right of the middle and at the window's corners the screen stays black.
    EXPECT_GT(shot.shareNear(420, 0, 220, 480, black, 8), 0.99);
    EXPECT_GT(shot.shareNear(0, 440, 80, 40, black, 8), 0.99);
}
