// The real client against a server that misbehaves (tests/programs/HostileServer.cpp): whatever
// it sends, the client logs a bounded line, drops what it cannot use and goes on, or leaves the
// game with its message; it never ends, freezes or grows without bound, and a SIGTERM still
// ends it at once with status 0.

#include "foundation/Platform.h"
#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/LayoutGeometry.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <iostream>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ClientProcess;
using testsupport::readFile;
using testsupport::readLines;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::residentKilobytes;
using testsupport::XvfbServer;

namespace {

// Far above what the client needs for a map (about 200 MB), far below what a flood took. An
// instrumented client keeps its freed memory in quarantine and its shadow beside the rest,
// about twice as much for the same work.
#ifdef __SANITIZE_ADDRESS__
constexpr long kMaxClientKilobytes = 1400L * 1024L;
#else
constexpr long kMaxClientKilobytes = 700L * 1024L;
#endif
constexpr size_t kMaxLogBytes = 1024 * 1024;

// The hostile server in the background for one test; killed at the end.
class HostileServer {
public:
    HostileServer(int port, const std::string& scenario)
    {
        const platform::ChildLaunch launch(QTV_HOSTILE_SERVER, {std::to_string(port), scenario},
                                           {"OMNIORB_USEHOSTNAME=127.0.0.1"});
        mPid = ::fork();
        if (mPid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            launch.execAsIs();
        }
    }
    ~HostileServer() { signal(SIGKILL); }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    void signal(int number)
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, number);
        if (number == SIGKILL) {
            int status = 0;
            ::waitpid(mPid, &status, 0);
            mPid = -1;
        }
    }

private:
    int mPid = -1;
};

// Control bytes other than the line break, or bytes that are no UTF-8, anywhere in the text.
bool holdsUncleanBytes(const std::string& text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || byte >= 0x80)
            return true;
    }
    return false;
}

// The hostile server on ports of its own, and the real client joining it from its start-up
// script on a display of its own.
struct HostileStage {
    explicit HostileStage(const std::string& scenario, const std::string& ownMapFile = std::string(),
                          bool gameMenuByItself = false, const std::vector<std::string>& extraArguments = {},
                          bool joinAtStart = true, const std::vector<std::string>& extraEnvironment = {})
        : port(testsupport::freePortPair()), server(port, scenario), display(800, 600)
    {
        if (port <= 0 || !display.ok())
            return;
        if (!waitUntil([this] { return testsupport::requestIor("127.0.0.1", port + 1, 300).ok; }, 30000))
            return;
        if (!ownMapFile.empty())
            testsupport::writeFile(user.path() + "/QTV/" + ownMapFile.substr(0, ownMapFile.find('=')),
                                   ownMapFile.substr(ownMapFile.find('=') + 1));
        if (joinAtStart)
            testsupport::writeJoiningScript(user.path(), port + 1, "", true);
        else
            testsupport::writeFile(user.path() + "/QTV/defaultkeybind.txt",
                                   readFile(testsupport::sourceDir() + "/data/defaultkeybind.txt"));
        std::vector<std::string> arguments = {"--resolution=800x600", "--player_name=tester",
                                              gameMenuByItself ? "--auto_ingame_menu=true" : "--auto_ingame_menu=false"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<std::string> environment = {"APPDATA=" + user.path()};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        client = std::make_unique<ClientProcess>(display.display(), arguments, environment);
        ready = true;
    }

    std::string log() const { return readFile(user.path() + "/QTV/qtv.client.log"); }
    bool waitForLog(const std::string& text, int milliseconds) const
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; }, milliseconds);
    }

    // Still running, within its memory, its log bounded, and a SIGTERM ends it with status 0.
    void expectHealthyEnd(const std::string& what)
    {
        ASSERT_TRUE(client->isRunning()) << what << log().substr(0, 20000);
        const long kilobytes = residentKilobytes(client->pid());
        EXPECT_GT(kilobytes, 0) << what;
        EXPECT_LT(kilobytes, kMaxClientKilobytes) << what;
        EXPECT_LT(log().size(), kMaxLogBytes) << what;
        ASSERT_TRUE(client->waitUntilQuitSignalsHandled()) << what;
        client->signal(SIGTERM);
        EXPECT_EQ(0, client->waitForExit(10000)) << what << log().substr(0, 20000);
    }

    const int port;
    HostileServer server;
    TempDir user;
    XvfbServer display;
    std::unique_ptr<ClientProcess> client;
    bool ready = false;
};

enum class Outcome {
    PlaysOn,
    // "Connection to the server lost." on the screen, back in the menu.
    Leaves,
    // A flood: a fast machine keeps up with it, a slow one has too much waiting and leaves.
    Either,
};

struct HostileCase {
    const char* scenario;
    // The line the client logs about it.
    const char* line;
    Outcome outcome;
    // Another line that may come first instead, with the same outcome; null when none.
    const char* otherLine = nullptr;
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.scenario;
}

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

} // namespace

TEST_P(HostileServerTest, TheClientLogsABoundedLineAndPlaysOnOrLeavesWithItsMessage)
{
    const HostileCase& c = GetParam();
    HostileStage stage(c.scenario);
    ASSERT_TRUE(stage.ready) << c.scenario;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = stage.log();
            return log.find(c.line) != std::string::npos ||
                   (c.otherLine != nullptr && log.find(c.otherLine) != std::string::npos);
        },
        90000))
        << c.scenario << "\n"
        << stage.log().substr(0, 20000);
    const std::string lost = "Console error message: Connection to the server lost.";
    if (c.outcome == Outcome::Either) {
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string log = stage.log();
                return log.find("Console: still here") != std::string::npos || log.find(lost) != std::string::npos;
            },
            90000))
            << stage.log().substr(0, 20000);
    } else if (c.outcome == Outcome::Leaves) {
        EXPECT_TRUE(stage.waitForLog(lost, 30000)) << stage.log();
    } else {
        // The frames went on through it all: the server's later lines are still taken.
        EXPECT_TRUE(stage.waitForLog("Console: still here", 90000)) << stage.log().substr(0, 20000);
        EXPECT_EQ(std::string::npos, stage.log().find("Connection to the server lost.")) << c.scenario;
    }
    stage.expectHealthyEnd(c.scenario);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostileServerTest,
    ::testing::Values(HostileCase{"weapon", "Invalid weapon id 7 in a point of entity 1", Outcome::PlaysOn},
                      HostileCase{"numbers", "is no usable number", Outcome::PlaysOn},
                      HostileCase{"deletes", "Error deleting object! No such object!", Outcome::Either},
                      HostileCase{"tanks", "Error creating tank!", Outcome::PlaysOn},
                      HostileCase{"texts", "Console: ", Outcome::PlaysOn},
                      HostileCase{"commands", "Too many commands from the server", Outcome::Either},
                      HostileCase{"huge", "holds 60001 records", Outcome::Leaves},
                      HostileCase{"gap", "no game state for", Outcome::Leaves},
                      // 16 MB of states out of order fill the client's room for them; a client
                      // that the machine keeps from taking them that fast has no state it can
                      // use for 6 s first. Either way it leaves (the room's bound itself is a
                      // test of the receiver's).
                      HostileCase{"early", "too many game states out of order", Outcome::Leaves,
                                  "no game state for"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.scenario); });

TEST(HostileServerSlowCall, AnAimCallHeldLongerThanAFrameButWithinTheStallGraceKeepsTheGame)
{
    // One call held 4 s while the states go on: slower than a connection lost by time-out used
    // to be allowed (3 s), within the grace a server without states has (6 s).
    HostileStage stage("slowaim");
    ASSERT_TRUE(stage.ready);
    const std::string lost = "Console error message: Connection to the server lost.";
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = stage.log();
            return log.find("Console: still here") != std::string::npos || log.find(lost) != std::string::npos;
        },
        90000))
        << stage.log().substr(0, 20000);
    EXPECT_EQ(std::string::npos, stage.log().find("Can't send yaw/pitch")) << stage.log().substr(0, 20000);
    EXPECT_EQ(std::string::npos, stage.log().find("Connection to the server lost.")) << stage.log().substr(0, 20000);
    stage.expectHealthyEnd("slow aim call");
}

TEST(HostileServerTexts, TextsFromTheServerReachTheLogAsCleanUtf8)
{
    HostileStage stage("texts");
    ASSERT_TRUE(stage.ready);
    ASSERT_TRUE(stage.waitForLog("Console: still here", 90000)) << stage.log().substr(0, 20000);
    EXPECT_FALSE(holdsUncleanBytes(stage.log()));
    EXPECT_LT(stage.log().size(), kMaxLogBytes);
    stage.expectHealthyEnd("texts");
}

// The settings files, an image, a map of a format we do not read, a map that is no XML: the
// name the server gives, and the file of that name in the player's folder ("NAME=contents"),
// if any.
struct UnloadableMap {
    const char* name;
    const char* ownFile;
};

void PrintTo(const UnloadableMap& map, std::ostream* out)
{
    *out << map.name;
}

class HostileServerMaps : public ::testing::TestWithParam<UnloadableMap> {};

TEST_P(HostileServerMaps, AMapTheClientCannotLoadRefusesTheJoinWithAMessage)
{
    const UnloadableMap& map = GetParam();
    HostileStage stage(std::string("map:") + map.name, map.ownFile);
    ASSERT_TRUE(stage.ready) << map.name;
    EXPECT_TRUE(stage.waitForLog("Console error message: Connection to the server failed.", 60000))
        << map.name << "\n" << stage.log();
    EXPECT_EQ(std::string::npos, stage.log().find("die :-(")) << map.name;
    stage.expectHealthyEnd(map.name);
}

// Each case starts a client and a server of its own, so ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(
    Unloadable, HostileServerMaps,
    ::testing::Values(UnloadableMap{"client.conf.xml", ""}, UnloadableMap{"qtv.conf.xml", ""},
                      UnloadableMap{"green_valley_height.png", ""},
                      UnloadableMap{"future_map.xml", "future_map.xml=<map version=\"9\"><layout/></map>"},
                      UnloadableMap{"broken_map.xml", "broken_map.xml=<map><params"}),
    [](const ::testing::TestParamInfo<UnloadableMap>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

namespace {

// Types the line into the open console; true once the console has logged it. The key that
// opened the console may still be on its way when the first character comes: that one is
// not asked for.
bool typeLine(HostileStage& stage, const std::string& line)
{
    if (!testsupport::xdotool(stage.display.display(), {"type", "--delay", "30", line}) ||
        !testsupport::xdotool(stage.display.display(), {"key", "Return"}))
        return false;
    return stage.waitForLog(line.substr(1) + "\n", 10000);
}

// Opens the console and makes sure it takes lines; the client must log at the trace level.
bool openConsole(HostileStage& stage)
{
    return testsupport::openConsoleByKey(
        stage.display.display(), [&stage] { return stage.log(); },
        [&stage](const std::string& line) { return typeLine(stage, line); },
        [&stage] { return stage.client && stage.client->isRunning(); });
}

} // namespace

TEST(HostileServerStall, AServerThatStopsNeitherFreezesTheWindowNorHoldsTheQuit)
{
    // The trace level logs the console's turns, which the test waits for.
    HostileStage stage("normal", std::string(), false, {"--log_level=-1"});
    ASSERT_TRUE(stage.ready);
    ASSERT_TRUE(stage.waitForLog("Loaded map", 60000)) << stage.log();
    ASSERT_TRUE(stage.waitForLog("Client was connected to server.", 60000)) << stage.log();
    ASSERT_TRUE(openConsole(stage)) << stage.log();
    // Keys typed before the console took them may have sent input to the server; its answer
    // comes first, or the call would time out (6 s) against the stopped server and end the game
    // before the line below is typed. Nothing of the client tells when that answer came, so
    // the test leaves it a moment, scaled like every deadline.
    std::this_thread::sleep_for(testsupport::scaledDuration(std::chrono::seconds(1)));
    stage.server.signal(SIGSTOP);
    // The frames go on: the open console takes a typed line while the server stands still.
    EXPECT_TRUE(typeLine(stage, "alive")) << stage.log();
    // Without progress the game ends as on a lost connection, and the quit is still at hand.
    EXPECT_TRUE(stage.waitForLog("Console error message: Connection to the server lost.", 30000)) << stage.log();
    ASSERT_TRUE(stage.client->waitUntilQuitSignalsHandled());
    stage.client->signal(SIGTERM);
    EXPECT_EQ(0, stage.client->waitForExit(6000)) << stage.log();
    stage.server.signal(SIGCONT);
}

TEST(HostileServerLoss, AfterALostConnectionTheMenuTakesTheMouseAgain)
{
    // Without a tank the free camera turns with the mouse and holds the pointer in the middle.
    HostileStage stage("notank", std::string(), true);
    ASSERT_TRUE(stage.ready);
    ASSERT_TRUE(stage.waitForLog("Loaded map", 60000)) << stage.log();
    // The free camera takes the pointer with the game's first frames, which leave no trace the
    // test could wait for; a moment for them, scaled like every deadline.
    std::this_thread::sleep_for(testsupport::scaledDuration(std::chrono::seconds(2)));
    ASSERT_TRUE(testsupport::xdotool(stage.display.display(), {"mousemove", "400", "300"}));
    stage.server.signal(SIGKILL);
    ASSERT_TRUE(stage.waitForLog("Console error message: Connection to the server lost.", 30000)) << stage.log();
    // The main menu's quit button takes the click: the pointer is the menu's again.
    const testsupport::ScreenPoint quit = testsupport::widgetCentre("menu.main.layout", "main.quit", 800, 600);
    ASSERT_TRUE(quit.found());
    EXPECT_TRUE(waitUntil(
        [&] {
            testsupport::clickAt(stage.display.display(), quit);
            return stage.client->waitForExit(1000) == 0;
        },
        30000))
        << stage.log();
}

TEST(HostileServerPasswords, APasswordTypedIntoTheConsoleNeverReachesTheLog)
{
    // The trace level logs the console's turns, which the test waits for, and whatever else
    // the client does with a typed line: the password must be in none of it.
    HostileStage stage("normal", std::string(), false, {"--log_level=-1"});
    ASSERT_TRUE(stage.ready);
    ASSERT_TRUE(stage.waitForLog("Loaded map", 60000)) << stage.log();
    ASSERT_TRUE(openConsole(stage)) << stage.log();
    for (const char* line : {"/wannabeadmin hunter2secret", "setvar server_password hunter2secret"}) {
        ASSERT_TRUE(testsupport::xdotool(stage.display.display(), {"type", "--delay", "30", line}));
        ASSERT_TRUE(testsupport::xdotool(stage.display.display(), {"key", "Return"}));
    }
    EXPECT_TRUE(stage.waitForLog("Console: setvar server_password *****", 10000)) << stage.log();
    EXPECT_NE(std::string::npos, stage.log().find("Console: /wannabeadmin *****"));
    EXPECT_EQ(std::string::npos, stage.log().find("hunter2secret"));
    stage.expectHealthyEnd("passwords");
}

TEST(HostileServerSilence, AConnectToAnAddressWhereNoServerAnswersKeepsTheWindowAndTheQuit)
{
    // Nothing listens on the pair: every request of the start-up script's connect goes unanswered.
    const int port = testsupport::freePortPair();
    TempDir user;
    XvfbServer display(800, 600);
    ASSERT_TRUE(display.ok());
    testsupport::writeJoiningScript(user.path(), port + 1, "");
    ClientProcess client(display.display(), {"--resolution=800x600", "--connect_try_cnt=30"},
                         {"APPDATA=" + user.path()});
    const auto log = [&] { return readFile(user.path() + "/QTV/qtv.client.log"); };
    ASSERT_TRUE(waitUntil([&] { return log().find("try 2 of 30") != std::string::npos; }, 60000)) << log();
    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    client.signal(SIGTERM);
    EXPECT_EQ(0, client.waitForExit(5000)) << log();
    EXPECT_EQ(std::string::npos, log().find("try 10 of 30")) << "the search ended with the quit";
}

TEST(HostileServerSilence, GameInformationThatNeverComesEndsTheJoinWithAMessage)
{
    // An empty map name: the server takes the request and never calls back.
    HostileStage stage("map:");
    ASSERT_TRUE(stage.ready);
    EXPECT_TRUE(stage.waitForLog("The server did not send its game information in time.", 60000)) << stage.log();
    EXPECT_TRUE(stage.waitForLog("Console error message: Connection to the server failed.", 10000)) << stage.log();
    stage.expectHealthyEnd("no game information");
}

namespace {

// Green Valley with its first surface layer copied layers times, every tile of pixels a
// side, and the global texture and mix map of mapPixels a side.
std::string layeredMap(int layers, int tilePixels, int mapPixels)
{
    std::string text = readFile(testsupport::sourceDir() + "/data/maps/green_valley.xml");
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    const size_t first = text.find("<layer>");
    const size_t last = text.rfind("</layer>") + std::string("</layer>").size();
    const std::string oneLayer = text.substr(first, text.find("</layer>") + 8 - first);
    std::string copies;
    for (int index = 0; index < layers; ++index)
        copies += oneLayer;
    text.replace(first, last - first, copies);
    const std::string tile = "pixel_width=\"128\" pixel_height=\"128\"";
    const std::string bigTile =
        "pixel_width=\"" + std::to_string(tilePixels) + "\" pixel_height=\"" + std::to_string(tilePixels) + "\"";
    for (size_t at = text.find(tile); at != std::string::npos; at = text.find(tile, at))
        text.replace(at, tile.size(), bigTile);
    const std::string side = "width=\"" + std::to_string(mapPixels) + "\" height=\"" + std::to_string(mapPixels) + "\"";
    replace("<globalmap width=\"512\" height=\"512\"", "<globalmap " + side);
    replace("<mix_map width=\"256\" height=\"256\"", "<mix_map " + side);
    return text;
}

} // namespace

TEST(HostileServerMaps, AMapOfManyLargeLayersIsRefusedAtOnceWithItsReason)
{
    HostileStage stage("map:layered_map.xml", "layered_map.xml=" + layeredMap(40, 4096, 512));
    ASSERT_TRUE(stage.ready);
    ASSERT_TRUE(stage.waitForLog("Console error message: Connection to the server failed.", 60000)) << stage.log();
    EXPECT_NE(std::string::npos, stage.log().find("layered_map.xml has more than 16 surface layers")) << stage.log();
    EXPECT_NE(std::string::npos, stage.log().find("Refusing the server's map layered_map.xml")) << stage.log();
    // Refused from its numbers, before a single tile was loaded.
    EXPECT_LT(residentKilobytes(stage.client->pid()), kMaxClientKilobytes);
    stage.expectHealthyEnd("many layers");
}

TEST(HostileServerMaps, AQuitSignalEndsALongMapLoadAtOnce)
{
    // Within every bound, yet its terrain textures take a slow machine minutes to build.
    HostileStage stage("map:slow_map.xml", "slow_map.xml=" + layeredMap(16, 1024, 4096));
    ASSERT_TRUE(stage.ready);
    // Logged once the map file is read; the terrain comes after.
    ASSERT_TRUE(stage.waitForLog("Loaded map Green Valley", 60000)) << stage.log();
    ASSERT_TRUE(stage.client->waitUntilQuitSignalsHandled());
    stage.client->signal(SIGTERM);
    EXPECT_EQ(0, stage.client->waitForExit(2000)) << stage.log();
    EXPECT_NE(std::string::npos, stage.log().find("The load of map slow_map.xml was given up.")) << stage.log();
}

TEST(HostileServerMemory, AWorldFilledByTheServerStaysWithinItsBoundAndIsGivenBackOnLeaving)
{
    // An ordinary game first, then one whose server fills the world with boxes, on one client.
    // The console's trace lines tell when it opened (openConsole). The client draws with the
    // software renderer that compiles nothing: the one that compiles its shaders keeps some
    // tens of megabytes of them after one game or another, whichever drew them first, which
    // would hide what the client itself keeps.
    std::vector<std::string> environment = {"GALLIUM_DRIVER=softpipe"};
#if defined(__SANITIZE_ADDRESS__)
    // Nor does the address checker keep what the client frees: it would hold up to its
    // quarantine's 256 MB of it, and take new memory meanwhile, by how much was freed lately.
    environment.push_back("ASAN_OPTIONS=" + platform::getEnvironment("ASAN_OPTIONS")
                          + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    HostileStage stage("normal", std::string(), false, {"--log_level=-1"}, false, environment);
    ASSERT_TRUE(stage.ready);
    const std::string lost = "Console error message: Connection to the server lost.";
    const std::string stillHere = "Console: still here";
    const auto play = [&stage](int addressPort) {
        return typeLine(stage, "connect 127.0.0.1 " + std::to_string(addressPort));
    };
    const auto waitForCount = [&stage](const std::string& line, size_t count) {
        return waitUntil([&] { return testsupport::occurrences(stage.log(), line) >= count; }, 90000);
    };

    // The console's key goes to the window once there is one: a key pressed while the client
    // still starts is lost, and pressed again only once it surely is not coming.
    ASSERT_TRUE(stage.waitForLog(" : Menu constructed\n", 60000)) << stage.log();
    ASSERT_TRUE(openConsole(stage)) << stage.log();
    const long beforeGames = residentKilobytes(stage.client->pid());
    ASSERT_TRUE(play(stage.port + 1)) << stage.log();
    ASSERT_TRUE(waitForCount(stillHere, 1)) << stage.log().substr(0, 20000);
    const long inOrdinaryGame = residentKilobytes(stage.client->pid());
    stage.server.signal(SIGKILL);
    ASSERT_TRUE(waitForCount(lost, 1)) << stage.log();
    const long afterOrdinaryGame = residentKilobytes(stage.client->pid());

    const int boxesPort = testsupport::freePortPair();
    HostileServer boxes(boxesPort, "boxes");
    ASSERT_TRUE(waitUntil([&] { return testsupport::requestIor("127.0.0.1", boxesPort + 1, 300).ok; }, 30000));
    const size_t stillHereBefore = testsupport::occurrences(stage.log(), stillHere);
    ASSERT_TRUE(openConsole(stage)) << stage.log();
    ASSERT_TRUE(play(boxesPort + 1)) << stage.log();
    // 5000 boxes come, 4095 fit beside the tank; the rest are refused.
    ASSERT_TRUE(stage.waitForLog("Error creating bonus box!", 90000)) << stage.log().substr(0, 20000);
    ASSERT_TRUE(waitForCount(stillHere, stillHereBefore + 1)) << stage.log().substr(0, 20000);
    const long inBoxesGame = residentKilobytes(stage.client->pid());
    // The boxes' records (at most 24 MB) and the drawing of the nearest 128 a frame over what
    // an ordinary game holds; a copy of the model for every box and every box drawn
    // took over 200 MB more. Under instrumentation every byte counts about twice (about two and
    // a half times under the race detector).
#if defined(__SANITIZE_THREAD__)
    constexpr long kWorldKilobytes = 250L * 1024L;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr long kWorldKilobytes = 200L * 1024L;
#else
    constexpr long kWorldKilobytes = 100L * 1024L;
#endif
    EXPECT_LT(inBoxesGame, inOrdinaryGame + kWorldKilobytes) << "an ordinary game: " << inOrdinaryGame << " kB";

    boxes.signal(SIGKILL);
    ASSERT_TRUE(waitForCount(lost, 2)) << stage.log();
    // Everything of the full world is given back: the menu keeps no more after it than after
    // the ordinary game (each game leaves some megabytes the menu keeps, its own or the
    // libraries', whatever the world held).
    constexpr long kSlackKilobytes = 6L * 1024L;
    const long ordinaryKept = afterOrdinaryGame - beforeGames;
    long afterBoxesGame = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            afterBoxesGame = residentKilobytes(stage.client->pid());
            return afterBoxesGame - afterOrdinaryGame < ordinaryKept + kSlackKilobytes;
        },
        10000))
        << "before " << beforeGames << " kB, after the ordinary game " << afterOrdinaryGame << " kB, after the boxes "
        << afterBoxesGame << " kB";
    std::cout << "resident memory: before " << beforeGames << " kB, in an ordinary game " << inOrdinaryGame
              << " kB, after it " << afterOrdinaryGame << " kB, with the world full of boxes " << inBoxesGame
              << " kB, after it " << afterBoxesGame << " kB" << std::endl;
    stage.expectHealthyEnd("boxes");
}
