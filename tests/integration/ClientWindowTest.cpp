// The real client in a window of its own: what a player sees first, and how it ends when
// the start-up data is broken or the operator stops it.

#include "support/ClientProcess.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

using testsupport::ClientProcess;
using testsupport::Rgb;
using testsupport::Screenshot;

namespace {

// The loading screen's grey: 0.3 of full scale.
const Rgb kLoadingGrey = {77, 77, 77};

// The data file with one piece of its text replaced.
std::string editedDataFile(const std::string& name, const std::string& from, const std::string& to)
{
    std::string text = testsupport::readFile(testsupport::sourceDir() + "/data/" + name);
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(ClientWindow, OpensItsWindowWithTheLoadingScreen)
{
    ClientProcess client(testsupport::kOwnDisplay, {"--resolution=600 x 400"});
    ASSERT_TRUE(client.waitForLog("Window created")) << client.logText();

    // The window sits in the top-left corner (there is no window manager): grey with the
    // white "Loading..." in the middle; the screen beyond it stays black.
    Screenshot shot;
    const bool drawn = testsupport::waitUntil(
        [&] { return shot.capture(client.display()) && shot.shareNear(0, 0, 600, 400, kLoadingGrey, 6) > 0.9; },
        60000);
    ASSERT_TRUE(drawn) << client.logText();
    EXPECT_GT(shot.distinctColours(200, 160, 200, 80), 3) << "the text is drawn";
    int white = 0;
    for (int x = 200; x < 400; ++x)
        for (int y = 160; y < 240; ++y)
            white += testsupport::near(shot.pixel(x, y), Rgb{255, 255, 255}, 30) ? 1 : 0;
    EXPECT_GT(white, 50);
    EXPECT_GT(shot.shareNear(600, 0, 200, 600, Rgb{0, 0, 0}, 2), 0.99);
    EXPECT_GT(shot.shareNear(0, 400, 800, 200, Rgb{0, 0, 0}, 2), 0.99);

    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(), 0);
}

// Stopping the client from outside is an ordinary quit: the settings are saved.
class ClientQuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(ClientQuitSignal, EndsNormallyAndSavesTheSettings)
{
    ClientProcess client(testsupport::kOwnDisplay, {"--resolution=320x240", "--player_name=Signalled"});
    ASSERT_TRUE(client.waitForLog("Window created")) << client.logText();
    client.signal(GetParam());
    ASSERT_EQ(client.waitForExit(), 0) << client.logText();

    const std::string log = client.logText();
    EXPECT_NE(log.find("Application sucessfully ended."), std::string::npos) << log;
    EXPECT_NE(testsupport::readFile(client.userFile("client.conf.xml")).find("\"Signalled\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientQuitSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

struct BrokenStart {
    const char* name;
    std::vector<std::pair<std::string, std::string>> userFiles; // name and text; they win over data/
    std::vector<std::string> arguments;
    // Error lines, in this order, before "die :-("; "<path>" stands for guiconf.xml's path.
    std::vector<std::string> expectedLines;
};

void PrintTo(const BrokenStart& start, std::ostream* out)
{
    *out << start.name;
}

class ClientBrokenStart : public ::testing::TestWithParam<BrokenStart> {};

TEST_P(ClientBrokenStart, EndsWithStatusOneAndTheReason)
{
    const BrokenStart& start = GetParam();
    // The files go into a user folder of the test's own, searched before data/.
    testsupport::TempDir appData;
    for (const auto& file : start.userFiles)
        testsupport::writeFile(appData.path() + "/QTV/" + file.first, file.second);
    ClientProcess client(testsupport::kOwnDisplay, start.arguments, {"APPDATA=" + appData.path()});
    EXPECT_EQ(client.waitForExit(), 1) << client.display();

    const std::string log = testsupport::readFile(appData.path() + "/QTV/qtv.client.log");
    size_t line = 0;
    for (std::string expected : start.expectedLines) {
        const size_t at = expected.find("<path>");
        if (at != std::string::npos)
            expected.replace(at, 6, appData.path() + "/QTV/guiconf.xml");
        line = log.find(" : " + expected + "\n", line);
        ASSERT_NE(line, std::string::npos) << expected << "\n" << log;
        EXPECT_EQ(log.compare(line - 21, 2, "E "), 0) << log;
    }
    EXPECT_NE(log.find("die :-(", line), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientBrokenStart,
    ::testing::Values(
        BrokenStart{"MissingLoadingFont",
                    {{"guiconf.xml", editedDataFile("guiconf.xml", "/DejaVuSans-Bold.ttf</loading_font>",
                                                    "/NoSuchFont.ttf</loading_font>")}},
                    {},
                    // SDL_ttf's reason first, then what could not be loaded.
                    {"TTF_OpenFont: Couldn't open /usr/share/fonts/truetype/dejavu/NoSuchFont.ttf",
                     "Loading font failed!"}},
        BrokenStart{"NotXml",
                    {{"guiconf.xml", "<guiconf><info_font>"}},
                    {},
                    {"Unable to load <path> Probably file not exist or isn't a valid XML file"}},
        BrokenStart{"MissingElement",
                    {{"guiconf.xml", editedDataFile("guiconf.xml", "<radar_x>84</radar_x>", "")}},
                    {},
                    {"Missing element radar_x in file <path>"}},
        BrokenStart{"MissingGuiResource",
                    {{"zudozorozu.scheme",
                      editedDataFile("menu/zudozorozu.scheme", "zudozorozu.imageset", "nowhere.imageset")}},
                    {},
                    {"Can't open file nowhere.imageset", "Resource locating"}}),
    [](const ::testing::TestParamInfo<BrokenStart>& info) { return std::string(info.param.name); });
