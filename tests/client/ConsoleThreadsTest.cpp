// Log lines written on other threads (the network's) reach the console while the main thread
// draws it: the console breaks them at its width with a face of its own, never with the font
// being drawn with, which may not be used by two threads at once.

#include "client/GLContext.h"
#include "client/app/Console.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include "../model/LogCapture.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

TEST(ConsoleThreads, LogLinesFromAnotherThreadArriveBrokenWhileTheConsoleDraws)
{
    ASSERT_TRUE(ensureGLContext());
    const testsupport::WorkingDirectory directory(testsupport::sourceDir());
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error));
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    VideoScreen screen;
    gVideoScreen = &screen;
    Console console;
    console.loadFonts();
    console.setLogInConsole(true);
    console.toggle();

    // Many different characters, so that the glyphs each thread needs keep changing.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz \u00e4\u00f6\u00fc\u00df \u03b1\u03b2\u03b3\u03b4 "
                                 "\u0436\u0437\u0438\u043a \u00e9\u00e8\u00ea\u00eb";
    const int kLines = 150;
    std::atomic<bool> written{false};
    std::thread network([&] {
        for (int line = 0; line < kLines; ++line) {
            std::string text = "state " + std::to_string(line) + ":";
            for (int repeat = 0; repeat < 4; ++repeat)
                text += " " + alphabet;
            gLog.info() << text << std::endl;
        }
        written = true;
    });
    int frames = 0;
    while (!written || frames < 10) {
        console.draw();
        ++frames;
    }
    network.join();
    console.setLogInConsole(false);

    const auto kept = console.getLines();
    const std::vector<std::string> lines(kept.begin(), kept.end());
    const auto last = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("state " + std::to_string(kLines - 1) + ":") != std::string::npos;
    });
    EXPECT_NE(last, lines.end()) << "the last line arrived";
    EXPECT_GT(lines.size(), 1u) << "long lines are broken at the console's width";
    console.shutdown();
    gVideoScreen = nullptr;
}

// A console font named without a folder is found through the data search path, for the
// measuring as for the drawing: no error line, and a long line is broken at the width.
TEST(ConsoleThreads, ARelativeConsoleFontIsFoundThroughTheSearchPathAndLongLinesWrap)
{
    ASSERT_TRUE(ensureGLContext());
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error));
    const testsupport::TempDir root;
    std::filesystem::create_directories(root.file("data"));
    std::filesystem::copy_file(GuiConfig::con_font, root.file("data/console_face.ttf"));
    const testsupport::WorkingDirectory directory(root.path());
    const std::string configured = GuiConfig::con_font;
    GuiConfig::con_font = "console_face.ttf";
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    VideoScreen screen;
    gVideoScreen = &screen;
    {
        LogCapture log;
        Console console;
        console.loadFonts();
        console.printLine(std::string(400, 'x'));
        EXPECT_GT(console.getLines().size(), 1u) << "a line four hundred characters wide is broken";
        EXPECT_EQ(0, log.countContaining("TTF_OpenFont")) << "the font was opened by its located path";
        console.shutdown();
    }
    gVideoScreen = nullptr;
    GuiConfig::con_font = configured;
}
