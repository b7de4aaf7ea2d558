// A player who quits while the server has stopped answering is not kept waiting for it:
// whichever way he quits (a signal, the console's "quit", the game menu's Quit), the client
// tells the server of his leaving for a short while at most and ends. When that server is the
// client's own (a single-player or a hosted game), it is ended too and nothing of it is left.

#include "support/ClientProcess.h"
#include "support/ConsoleKeys.h"
#include "support/LayoutGeometry.h"
#include "support/LoopbackNamespace.h"
#include "support/MenuScreens.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A quit that waits on the stalled server ends the client 6 s after the quit at least: the
// game's calls to a server wait 6 s for an answer. Healthy, the leave's own second at most and
// the client's work (drawing the frame of the quit, freeing the GUI and the window) took 0.5 to
// 2.0 s at a load of 27 on eight processors, 3.2 s in the slowest ordinary run seen: the work
// may take five times as long as at that load. The leave's own bound is held closely in
// tests/client/NetworkQuitTest.cpp, apart from how fast the client draws.
constexpr int kQuitBoundMilliseconds = 6000;
// Killing a stopped server and reaping it takes 4 to 30 ms. A stop that waits on the stopped
// server waits 1.5 s for a single-player server to end by itself, and 2.2 s in all before it
// kills one that does not end when told to: the client then ends in 2.4 to 2.8 s, which only
// this bound tells from a healthy quit on a busy machine.
constexpr int kStoppedServerEndMilliseconds = 1000;

enum class QuitWay { Signal, Console, Menu };

struct QuitCase {
    const char* name;
    QuitWay way;
};

// The case's name in the test's name.
void PrintTo(const QuitCase& quitCase, std::ostream* out)
{
    *out << quitCase.name;
}

// The game menu's list of tanks: black inside, which the world behind it never is there.
bool gameMenuShown(const testsupport::Screenshot& shot)
{
    return testsupport::menuListShown(shot, "menu.ingame.layout", "ingame.frame.tanklist", kWidth, kHeight);
}

// Sends the signal to the server; a stopped server is let go on at the end of the test, so
// that its players (the watcher among them) can leave it.
class ServerSignals {
public:
    explicit ServerSignals(int pid) : mPid(pid) {}
    ~ServerSignals()
    {
        if (mStopped)
            ::kill(mPid, SIGCONT);
    }
    bool stop()
    {
        mStopped = ::kill(mPid, SIGSTOP) == 0;
        return mStopped;
    }

private:
    const int mPid;
    bool mStopped = false;
};

class QuitFromAStalledServer : public ::testing::TestWithParam<QuitCase> {};

} // namespace

TEST_P(QuitFromAStalledServer, EndsTheClientWithinSixSeconds)
{
    const QuitWay way = GetParam().way;
    // The trace level tells each turn of the console; the menu case opens the game menu once
    // the tank is taken.
    testsupport::JoinedClient game("quitter", way == QuitWay::Menu ? "ingamemenu\n" : "", true,
                                   {"--log_level=-1", "--auto_ingame_menu=false"}, kWidth, kHeight);
    ASSERT_TRUE(game.ready) << game.clientLog();
    // In the game, with the tank the script asked for.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return game.clientLog().find("Creating tank for player") != std::string::npos; }, 60000))
        << game.clientLog();
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    if (way == QuitWay::Console) {
        ASSERT_TRUE(testsupport::openConsoleByKey(
            game.display.display(), [&game] { return game.clientLog(); },
            [&game](const std::string& line) { return testsupport::typeConsoleLine(game, line); },
            [&game] { return game.client->isRunning(); }))
            << game.clientLog();
    }
    const testsupport::ScreenPoint quit = testsupport::widgetCentre("menu.ingame.layout", "ingame.frame.quit", kWidth,
                                                                    kHeight);
    if (way == QuitWay::Menu) {
        ASSERT_TRUE(quit.found());
        testsupport::Screenshot shot;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return shot.capture(game.display.display()) && gameMenuShown(shot); }, 30000))
            << game.clientLog();
    }

    ServerSignals server(game.server.pid());
    ASSERT_TRUE(server.stop());
    const auto start = std::chrono::steady_clock::now();
    switch (way) {
    case QuitWay::Signal:
        game.client->signal(SIGTERM);
        break;
    case QuitWay::Console:
        ASSERT_TRUE(testsupport::xdotool(game.display.display(), {"type", "--delay", "30", "quit"}));
        ASSERT_TRUE(testsupport::xdotool(game.display.display(), {"key", "Return"}));
        break;
    case QuitWay::Menu:
        ASSERT_TRUE(testsupport::clickAt(game.display.display(), quit));
        break;
    }
    // Waited for longer than allowed, so that a slow end tells how slow it was.
    const int status = game.client->waitForExit(2 * kQuitBoundMilliseconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("The client ended %.2f s after the quit (%s)\n", seconds, GetParam().name);
    EXPECT_EQ(0, status) << game.clientLog();
    EXPECT_LE(seconds, testsupport::scaledMilliseconds(kQuitBoundMilliseconds) / 1000.0) << game.clientLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitFromAStalledServer,
                         ::testing::Values(QuitCase{"signal", QuitWay::Signal}, QuitCase{"console", QuitWay::Console},
                                           QuitCase{"menu", QuitWay::Menu}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

namespace {

enum class OwnGame { SinglePlayer, Hosted };

struct OwnServerCase {
    const char* name;
    OwnGame game;
    QuitWay way;
};

void PrintTo(const OwnServerCase& quitCase, std::ostream* out)
{
    *out << quitCase.name;
}

testsupport::ScreenPoint at(const std::string& layout, const std::string& widget)
{
    return testsupport::widgetCentre(layout, widget, kWidth, kHeight);
}

bool waitForScreen(const std::string& display, const std::function<bool(const testsupport::Screenshot&)>& shown)
{
    testsupport::Screenshot shot;
    return testsupport::waitUntil([&] { return shot.capture(display) && shown(shot); }, 30000);
}

// Clicks the button until the sheet it opens shows its list (a busy machine may take the
// first click while it still draws the sheet before); these clicks only change the sheet.
bool openSheet(const std::string& display, const testsupport::ScreenPoint& button, const std::string& layout,
               const std::string& list)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        testsupport::Screenshot shot;
        if (!testsupport::clickAt(display, button))
            return false;
        if (testsupport::waitUntil(
                [&] { return shot.capture(display) && testsupport::menuListShown(shot, layout, list, kWidth, kHeight); },
                10000))
            return true;
    }
    return false;
}

// From the main menu into a game on a server the client starts: the single-player sheet's
// Play, or the create-game sheet's Create with a password.
::testing::AssertionResult startOwnGame(const std::string& display, OwnGame game)
{
    const testsupport::MenuBackground background(kWidth, kHeight);
    if (!background.ok() || !waitForScreen(display, [&background](const testsupport::Screenshot& shot) {
            return testsupport::mainMenuShown(shot, background, kWidth, kHeight);
        }))
        return ::testing::AssertionFailure() << "no main menu";
    if (game == OwnGame::SinglePlayer) {
        if (!openSheet(display, at("menu.main.layout", "main.single"), "menu.single.layout", "single.maplist"))
            return ::testing::AssertionFailure() << "no single-player sheet";
        if (!testsupport::clickAt(display, at("menu.single.layout", "single.play")))
            return ::testing::AssertionFailure() << "the click on Play failed";
        return ::testing::AssertionSuccess();
    }
    if (!openSheet(display, at("menu.main.layout", "main.multi"), "menu.multi.layout", "multi.gameslist") ||
        !openSheet(display, at("menu.multi.layout", "multi.create"), "menu.multicreate.layout", "multicreate.maplist"))
        return ::testing::AssertionFailure() << "no create-game sheet";
    if (!testsupport::clickAt(display, testsupport::widgetPoint("menu.multicreate.layout", "multicreate.password",
                                                                kWidth, kHeight, 0.95, 0.5)) ||
        !testsupport::xdotool(display, {"type", "--delay", "30", "secret"}))
        return ::testing::AssertionFailure() << "typing the password failed";
    if (!testsupport::clickAt(display, at("menu.multicreate.layout", "multicreate.create")))
        return ::testing::AssertionFailure() << "the click on Create failed";
    return ::testing::AssertionSuccess();
}

// The one-letter state of a process ("T" stopped), empty once it is gone.
std::string processState(int pid)
{
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = status.rfind(')');
    return close == std::string::npos ? std::string() : status.substr(close + 2, 1);
}

// Whatever server of the user folder a failed test leaves is ended with it.
class LeftServers {
public:
    explicit LeftServers(std::string appData) : mAppData(std::move(appData)) {}
    ~LeftServers()
    {
        for (const int pid : testsupport::localServersOf(mAppData)) {
            ::kill(pid, SIGKILL);
            ::kill(pid, SIGCONT);
        }
    }

private:
    const std::string mAppData;
};

void quitWithOwnServerStalled(const OwnServerCase& quitCase)
{
    const QuitWay way = quitCase.way;
    testsupport::XvfbServer display(kWidth, kHeight);
    ASSERT_TRUE(display.ok());
    std::vector<std::string> arguments = {"--resolution=800x600", "--log_level=-1"};
    // The game menu opens by itself while the player has no tank; the other ways keep it shut.
    if (way != QuitWay::Menu)
        arguments.push_back("--auto_ingame_menu=false");
    // A hosted game takes the ports other players ask for.
    if (quitCase.game == OwnGame::Hosted) {
        const int port = testsupport::freePortPair();
        ASSERT_GT(port, 0);
        arguments.push_back("--tmp_network_connect_port=" + std::to_string(port + 1));
    }
    testsupport::ClientProcess client(display.display(), arguments);
    const std::string appData = client.userFolder().path();
    const LeftServers cleanUp(appData);
    const auto clientLog = [&client] { return client.logText(); };
    ASSERT_TRUE(startOwnGame(display.display(), quitCase.game)) << clientLog();
    ASSERT_TRUE(client.waitForLog("Loaded map"));
    const std::vector<int> servers = testsupport::localServersOf(appData);
    ASSERT_EQ(1u, servers.size()) << clientLog();
    const int server = servers.front();

    ASSERT_TRUE(client.waitUntilQuitSignalsHandled());
    if (way == QuitWay::Console) {
        ASSERT_TRUE(testsupport::openConsoleByKey(
            display.display(), clientLog,
            [&](const std::string& line) { return testsupport::typeConsoleLine(display.display(), clientLog, line); },
            [&client] { return client.isRunning(); }))
            << clientLog();
    }
    if (way == QuitWay::Menu) {
        ASSERT_TRUE(waitForScreen(display.display(), gameMenuShown)) << clientLog();
    }

    ASSERT_EQ(0, ::kill(server, SIGSTOP));
    ASSERT_TRUE(testsupport::waitUntil([server] { return processState(server) == "T"; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    switch (way) {
    case QuitWay::Signal:
        client.signal(SIGTERM);
        break;
    case QuitWay::Console:
        ASSERT_TRUE(testsupport::xdotool(display.display(), {"type", "--delay", "30", "quit"}));
        ASSERT_TRUE(testsupport::xdotool(display.display(), {"key", "Return"}));
        break;
    case QuitWay::Menu:
        ASSERT_TRUE(testsupport::clickAt(display.display(), at("menu.ingame.layout", "ingame.frame.quit")));
        break;
    }
    // Waited for longer than allowed, so that a slow end tells how slow it was.
    const int status = client.waitForExit(2 * kQuitBoundMilliseconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // How the server ended, as the client tells it, once it has waited for that end itself.
    const std::string log = clientLog();
    const size_t ending = log.find("The local server ended when");
    const std::string how = ending == std::string::npos ? std::string() : log.substr(ending, log.find('\n', ending) - ending);
    std::printf("The client ended %.2f s after the quit (%s): %s\n", seconds, quitCase.name, how.c_str());
    EXPECT_EQ(0, status) << log;
    EXPECT_LE(seconds, testsupport::scaledMilliseconds(kQuitBoundMilliseconds) / 1000.0) << log;
    EXPECT_FALSE(how.empty()) << log;
    // The client's own account of its wait on the server, apart from how fast it draws.
    const size_t after = how.find(" after ");
    EXPECT_TRUE(how.empty() || after != std::string::npos) << how;
    if (after != std::string::npos) {
        EXPECT_LE(std::atoi(how.c_str() + after + 7), testsupport::scaledMilliseconds(kStoppedServerEndMilliseconds))
            << how;
    }
    // None is left, not even as a zombie.
    EXPECT_EQ("", processState(server)) << "the server is left behind\n" << log;
}

class QuitWithItsOwnServerStalled : public ::testing::TestWithParam<OwnServerCase> {};

} // namespace

TEST_P(QuitWithItsOwnServerStalled, EndsTheClientAndTheServerWithinSixSeconds)
{
    const OwnServerCase quitCase = GetParam();
    // The multiplayer sheet on the way to the create-game sheet searches the network for
    // servers: its broadcast must reach nothing but this test.
    if (quitCase.game == OwnGame::Hosted)
        QTV_IN_LOOPBACK_NAMESPACE([quitCase] { quitWithOwnServerStalled(quitCase); });
    else
        quitWithOwnServerStalled(quitCase);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QuitWithItsOwnServerStalled,
    ::testing::Values(OwnServerCase{"single_signal", OwnGame::SinglePlayer, QuitWay::Signal},
                      OwnServerCase{"single_console", OwnGame::SinglePlayer, QuitWay::Console},
                      OwnServerCase{"single_menu", OwnGame::SinglePlayer, QuitWay::Menu},
                      OwnServerCase{"hosted_signal", OwnGame::Hosted, QuitWay::Signal},
                      OwnServerCase{"hosted_console", OwnGame::Hosted, QuitWay::Console},
                      OwnServerCase{"hosted_menu", OwnGame::Hosted, QuitWay::Menu}),
    [](const ::testing::TestParamInfo<OwnServerCase>& info) { return std::string(info.param.name); });
