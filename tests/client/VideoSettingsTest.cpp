/*
 * Checks how a resolution text is parsed, how VideoScreen turns stored settings into a window
 * size, video flags and GL attributes, and how FpsCounter works out a rate from the ticks handed
 * to it. The screen tests write to the global gSettings first, since the screen takes the values
 * over in readVideoSettings.
 */
#include "client/app/VideoScreen.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

TEST(Resolution, ParsesTwoNumbersAroundAnySeparator)
{
    struct Case {
        const char* text;
        bool ok;
        int width;
        int height;
    };
    // Blanks around the numbers are accepted, but just one separator character; zero, a negative
    // number or one too big for an int fails the parse.
    const Case cases[] = {
        {"1024x768", true, 1024, 768},   {" 1024 x 768", true, 1024, 768}, {"800*600", true, 800, 600},
        {"640x480 ", true, 640, 480},    {"1024", false, 0, 0},           {"x768", false, 0, 0},
        {"0x480", false, 0, 0},          {"-640x480", false, 0, 0},       {"640xx480", false, 0, 0},
        {"abc", false, 0, 0},            {"", false, 0, 0},               {"99999999999x10", false, 0, 0},
    };
    for (const Case& c : cases) {
        int width = 0;
        int height = 0;
        EXPECT_EQ(parseResolution(c.text, width, height), c.ok) << c.text;
        // The sizes are compared after a successful parse only, so what a failed one leaves in
        // them is left open.
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        }
    }
}

TEST(Resolution, UnusableValueFallsBackToTheDefaultWindow)
{
    // Reading the settings overwrites this value, so a copy is put back at the end.
    const std::string kept = gSettings.getString("resolution");
    gSettings.set("resolution", "large");
    VideoScreen screen;
    screen.readVideoSettings();
    EXPECT_EQ(screen.getWidth(), 640);
    EXPECT_EQ(screen.getHeight(), 480);
    // The window in use is what is saved, not the broken value.
    EXPECT_EQ("640x480", gSettings.getString("resolution"));
    gSettings.set("resolution", kept);
}

TEST(VideoSettings, FlagsAndAttributesFollowTheSettings)
{
    gSettings.set("fullscreen", "false");
    gSettings.set("double_buffering", "false");
    VideoScreen screen;
    const int versionBefore = screen.getProjectionVersion();
    screen.readVideoSettings();
    EXPECT_EQ(screen.getVideoFlags() & SDL_FULLSCREEN, 0u);
    EXPECT_NE(screen.getVideoFlags() & SDL_OPENGL, 0u);
    // Stops here on a wrong count, as back() needs a non-empty list whose last entry is double
    // buffering.
    ASSERT_EQ(screen.getGLAttributes().size(), 5u);
    EXPECT_EQ(screen.getGLAttributes().back(), std::make_pair(int(SDL_GL_DOUBLEBUFFER), 0));
    EXPECT_EQ(screen.getProjectionVersion(), versionBefore + 1);

    gSettings.set("fullscreen", "true");
    gSettings.set("double_buffering", "true");
    screen.readVideoSettings();
    EXPECT_NE(screen.getVideoFlags() & SDL_FULLSCREEN, 0u);
    EXPECT_EQ(screen.getGLAttributes().back(), std::make_pair(int(SDL_GL_DOUBLEBUFFER), 1));
}

TEST(FpsCounter, MeasuresAfterTheIntervalAndRestartsWhenTheClockWraps)
{
    FpsCounter counter;
    counter.reset(1000);
    for (int i = 0; i < 5; ++i)
        counter.countFrame();
    EXPECT_FALSE(counter.update(1099));
    // Five frames in 100 ms make 50 per second; the refused update at 1099 lost none of them.
    EXPECT_TRUE(counter.update(1100));
    EXPECT_FLOAT_EQ(counter.getRate(), 50.0f);

    for (int i = 0; i < 3; ++i)
        counter.countFrame();
    EXPECT_FALSE(counter.update(50)) << "a tick below the last one restarts the measurement";
    EXPECT_FLOAT_EQ(counter.getRate(), 50.0f);
    counter.countFrame();
    // One frame in the 200 ms since tick 50 gives 5; had the three earlier frames survived the
    // restart, it would be 20.
    EXPECT_TRUE(counter.update(250));
    EXPECT_FLOAT_EQ(counter.getRate(), 5.0f);
}
